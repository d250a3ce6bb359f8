/*
 * Builds a Gateway with defaults for every empty option and holds its route table, its NAT table
 * reference, its subnet test and its record of unrouted flows. Routes are rebuilt into a fresh map
 * while the caller holds `mu`, then swapped in under `routesMu`. Lookups copy a route out before
 * that lock is released. The NAT table reference is read under the shared side of `natMu` and
 * replaced under the exclusive side.
 */
#include "vmgw/gateway.hpp"

#include <utility>

#include "contracts/format.hpp"
#include "dataplane/dialer/upstream.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlankChar(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankChar(text.back())) text.remove_suffix(1);
  return text;
}

// Nodes sharing host and port may still be other users' exits: only a node equal in everything
// but its ID is the same exit.
bool sameExit(const dataplane::NodeConfig& a, const dataplane::NodeConfig& b) {
  return a.Host == b.Host && a.Port == b.Port && a.Username == b.Username && a.Password == b.Password &&
         a.Method == b.Method && a.Protocol == b.Protocol;
}

}  // namespace

// The io_context is given a concurrency hint of 1, for the gateway's one io_context thread. A stop
// signal is made here, so currentStop never returns null before the first start.
Gateway::Gateway(GatewayOptions options)
    : diverters_(std::move(options.diverters)),
      host_(std::move(options.host)),
      startHook_(std::move(options.startHook)),
      dialNode_(std::move(options.dialNode)),
      probeHost_(std::move(options.probeHost)),
      stopCh(std::make_shared<StopSignal>()),
      io(std::make_shared<asio::io_context>(1)),
      dnsCache(std::move(options.dnsClock)),
      directResolvers(std::move(options.directResolvers)),
      remoteResolvers(std::move(options.remoteResolvers)),
      breaker(std::move(options.breakerClock)) {
  if (directResolvers.empty()) directResolvers.assign(kDirectResolvers.begin(), kDirectResolvers.end());
  if (remoteResolvers.empty()) remoteResolvers.assign(kRemoteResolvers.begin(), kRemoteResolvers.end());
  if (!diverters_) diverters_ = SystemDiverterProvider();
  if (!dialNode_) dialNode_ = &dataplane::DialNode;
  if (probeHost_.empty()) probeHost_ = kProbeHost;
  // SystemHostSetup is fetched only when a member is missing, and only the missing members are
  // taken from it, so any function that was passed in is kept.
  if (!host_.run || !host_.readForwarding || !host_.listInterfaces) {
    HostSetup system = SystemHostSetup();
    if (!host_.run) host_.run = std::move(system.run);
    if (!host_.readForwarding) host_.readForwarding = std::move(system.readForwarding);
    if (!host_.listInterfaces) host_.listInterfaces = std::move(system.listInterfaces);
  }
}

// Uses new because the constructor is private and make_shared cannot reach it. Shared ownership is
// needed for enable_shared_from_this.
std::shared_ptr<Gateway> Gateway::New(GatewayOptions options) {
  return std::shared_ptr<Gateway>(new Gateway(std::move(options)));
}

void Gateway::SetLogger(LogFunc fn) {
  const std::lock_guard lock(logMu);
  logf = std::move(fn);
}

// Copies the sink under `logMu` and calls it after the lock is released. A sink that logs or calls
// SetLogger therefore cannot deadlock, and SetLogger never waits on a slow sink.
void Gateway::log(const std::string& text) const {
  LogFunc sink;
  {
    const std::lock_guard lock(logMu);
    sink = logf;
  }
  if (sink) sink(text);
}

// Both texts are parsed before `mu` is taken, so bad input changes no field. Only the gateway text
// is trimmed here, because parseSubnetPrefix trims its own input. `subnet` keeps the text as
// given.
contracts::Status Gateway::SetPacketPathForTest(const PacketPathSetup& setup) {
  const std::optional<IPv4> gw = parseIPv4Text(trimmed(setup.gwIP));
  if (!gw) return contracts::Errorf(kGatewayIPInvalidFormat, setup.gwIP);
  const std::optional<SubnetPrefix> parsed = parseSubnetPrefix(setup.subnet);
  if (!parsed) return contracts::Errorf(kSubnetInvalidFormat, setup.subnet);

  const std::lock_guard lock(mu);
  gwIP = *gw;
  prefix = *parsed;
  prefixOK = true;
  subnet = setup.subnet;
  ifIdx = setup.ifIdx;
  api = wdAPI(setup.diverter);
  handle = setup.handle;
  fwdHandle = setup.fwdHandle;
  dropHandle = setup.dropHandle;
  tcpPort = setup.tcpPort;
  dnsPort = setup.dnsPort;
  {
    // `natMu` is taken inside `mu`, in the order the locks are ranked.
    const std::unique_lock natLock(natMu);
    nat = newNATTable(setup.clock);
  }
  // A fresh signal, so one fired earlier cannot end the loops driven by this setup.
  stopCh = std::make_shared<StopSignal>();
  setRoutesLocked(setup.routes);
  return {};
}

void Gateway::FireStopForTest() { currentStop()->Fire(); }

// The table is built before `natMu` is taken. The lock guard is destroyed before `fresh`, so the
// old table is freed with the lock released.
void Gateway::ReplaceNATForTest() {
  std::shared_ptr<natTable> fresh = newNATTable();
  const std::unique_lock natLock(natMu);
  nat.swap(fresh);
}

std::shared_ptr<StopSignal> Gateway::currentStop() const {
  const std::lock_guard lock(mu);
  return stopCh;
}

// The caller holds `mu`. A route with no VM IP, no host or a port of 0 or below is skipped, and
// for a repeated VM IP the last route wins. `routesMu` is held only for the swap.
void Gateway::setRoutesLocked(const std::vector<Route>& list) {
  std::map<std::string, Route, std::less<>> table;
  for (const Route& route : list) {
    if (route.VMIP.empty() || route.Node.Host.empty() || route.Node.Port <= 0) continue;
    table.insert_or_assign(route.VMIP, route);
  }
  std::vector<dataplane::NodeConfig> routed;
  for (const auto& [vmIP, route] : table) routed.push_back(route.Node);
  breaker.prune(routed);
  const std::lock_guard lock(routesMu);
  routes.swap(table);
}

const Route* Gateway::routeForLocked(std::string_view vmIP) const {
  if (const auto it = routes.find(vmIP); it != routes.end()) return &it->second;
  if (routes.empty()) return nullptr;
  const Route& first = routes.begin()->second;
  for (const auto& [ip, route] : routes) {
    if (!sameExit(route.Node, first.Node)) return nullptr;
  }
  return &first;
}

std::optional<Route> Gateway::routeFor(std::string_view vmIP) const {
  const std::lock_guard lock(routesMu);
  const Route* route = routeForLocked(vmIP);
  if (route == nullptr) return std::nullopt;
  return *route;
}

bool Gateway::hasRouteFor(std::string_view vmIP) const {
  const std::lock_guard lock(routesMu);
  return routeForLocked(vmIP) != nullptr;
}

std::shared_ptr<natTable> Gateway::currentNAT() const {
  const std::shared_lock lock(natMu);
  return nat;
}

// Reads the start's fields without a lock. `prefixOK` stays false until a subnet has been stored,
// so until then no address is in the subnet.
bool Gateway::inSubnet(std::span<const std::uint8_t> address) const {
  const std::optional<IPv4> v4 = asIPv4(address);
  return v4 && prefixOK && (*v4)[0] == prefix[0] && (*v4)[1] == prefix[1] && (*v4)[2] == prefix[2];
}

bool sameIPv4(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::optional<IPv4> x = asIPv4(a);
  const std::optional<IPv4> y = asIPv4(b);
  return x && y && *x == *y;
}

void Gateway::pruneNAT(std::chrono::nanoseconds maxIdle) {
  // The table is pruned after `natMu` has been released. Clearing the set lets each unrouted flow
  // be logged once per prune period.
  if (const std::shared_ptr<natTable> table = currentNAT()) table->prune(maxIdle);
  const std::lock_guard lock(noNodeMu);
  noNodeFlows.clear();
}

bool Gateway::firstNoNode(const IPv4& src, const IPv4& dst, std::uint16_t port) {
  const std::lock_guard lock(noNodeMu);
  // Full: start over rather than stop logging new flows.
  if (noNodeFlows.size() >= kNoNodeFlowsMax) noNodeFlows.clear();
  return noNodeFlows.emplace(src, dst, port).second;
}

}  // namespace talvex::vmgw
