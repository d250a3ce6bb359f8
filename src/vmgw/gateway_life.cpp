// The gateway's life cycle: Start, Stop, the listeners, the forward state and the tasks of a run.
#include <exception>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "vmgw/detail/udp_socket.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/host_changes.hpp"

namespace talvex::vmgw {
namespace {

bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view withoutBlanks(std::string_view text) {
  while (!text.empty() && isTextBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTextBlank(text.back())) text.remove_suffix(1);
  return text;
}

asio::ip::address_v4 asioAddress(const IPv4& address) { return asio::ip::address_v4(address); }

contracts::Error listenAttemptError(const char* network, const IPv4& address, int port, const char* step,
                                    const asio::error_code& ec) {
  return contracts::Error(contracts::Format(kListenAttemptFormat, network, ipv4Text(address), port, step, ec.message()),
                          0, ec.value());
}

}  // namespace

Gateway::~Gateway() {
  if (!ioThread.joinable()) return;
  // No task holds the gateway any more, so nothing is left on the io_context that needs it.
  ioWork.reset();
  io->stop();
  // The last task may have let go on the io_context thread itself; that thread then ends on its own.
  if (ioThread.get_id() == std::this_thread::get_id()) {
    ioThread.detach();
  } else {
    ioThread.join();
  }
}

void Gateway::ensureIOThreadLocked() {
  if (ioThread.joinable()) return;
  ioWork.emplace(io->get_executor());
  ioThread = std::thread([context = io] { context->run(); });
}

contracts::Status Gateway::listenTCP4Locked() {
  contracts::Error last("");
  for (int port = kTCPListenFirstPort; port <= kTCPListenLastPort; ++port) {
    auto listener = std::make_shared<asio::ip::tcp::acceptor>(*io);
    asio::error_code ec;
    const char* step = "socket";
    listener->open(asio::ip::tcp::v4(), ec);
    if (!ec) {
      step = "bind";
      listener->bind(asio::ip::tcp::endpoint(asioAddress(gwIP), static_cast<unsigned short>(port)), ec);
    }
    if (!ec) {
      step = "listen";
      listener->listen(asio::socket_base::max_listen_connections, ec);
    }
    if (!ec) {
      tcpLn = std::move(listener);
      tcpPort = port;
      return {};
    }
    last = listenAttemptError("tcp4", gwIP, port, step, ec);
  }
  return contracts::Errorf(kListenTCPFailedFormat, last);
}

contracts::Status Gateway::listenUDPDNSLocked() {
  contracts::Error last("");
  for (const int port : kDNSListenPorts) {
    auto socket = std::make_shared<asio::ip::udp::socket>(*io);
    asio::error_code ec;
    const char* step = "socket";
    socket->open(asio::ip::udp::v4(), ec);
    if (!ec) {
      step = "bind";
      socket->bind(asio::ip::udp::endpoint(asioAddress(gwIP), static_cast<unsigned short>(port)), ec);
    }
    if (!ec) {
      // On Windows an answer to a guest port that has closed would fail a later read.
      disableUDPConnReset(*socket);
      dnsConn = std::move(socket);
      dnsPort = port;
      return {};
    }
    last = listenAttemptError("udp4", gwIP, port, step, ec);
  }
  return contracts::Errorf(kListenDNSFailedFormat, last);
}

void Gateway::closeEndpointsLocked() {
  asio::error_code ignored;
  if (tcpLn) tcpLn->close(ignored);
  if (dnsConn) dnsConn->close(ignored);
  tcpLn.reset();
  dnsConn.reset();
  tcpPort = 0;
  dnsPort = 0;
}

contracts::Status Gateway::Start(const std::string& gwText, const std::string& subnetText,
                                 const std::vector<Route>& routeList, std::uint32_t adapterIndex, LogFunc logger,
                                 bool remote) {
  const std::lock_guard lock(mu);
  if (running) return {};
  const std::optional<IPv4> gw = parseIPv4Text(withoutBlanks(gwText));
  if (!gw) return contracts::Errorf(kGatewayIPInvalidFormat, gwText);
  const std::optional<SubnetPrefix> parsed = parseSubnetPrefix(subnetText);
  if (!parsed) return contracts::Errorf(kSubnetInvalidFormat, subnetText);

  if (logger) SetLogger(std::move(logger));
  gwIP = *gw;
  prefix = *parsed;
  prefixOK = true;
  subnet = subnetText;
  ifIdx = adapterIndex;
  SetRemoteDNS(remote);
  {
    std::shared_ptr<natTable> fresh = newNATTable();
    const std::unique_lock natLock(natMu);
    nat.swap(fresh);
  }
  {
    // Relays still open from the last run keep their entries; this run counts afresh.
    const std::lock_guard statsLock(statsMu);
    stats.clear();
  }
  // Answers of the last run are not served again, whatever route or flag they were got by.
  dnsCache.clear();
  stopCh = std::make_shared<StopSignal>();
  setRoutesLocked(routeList);
  ensureIOThreadLocked();

  if (contracts::Status listening = listenTCP4Locked(); !listening) return listening;
  if (contracts::Status listening = listenUDPDNSLocked(); !listening) {
    closeEndpointsLocked();
    return listening;
  }
  contracts::Result<std::shared_ptr<Diverter>> diverter = diverters_();
  if (!diverter) {
    closeEndpointsLocked();
    return std::move(diverter).error();
  }
  api = wdAPI(std::move(diverter).value());
  const std::string netFilter = networkFilter(prefix, gwIP, tcpPort, dnsPort);
  const contracts::Result<DivertHandle> net = api.openHandleAtLayer(netFilter, kLayerNetwork);
  if (!net) {
    closeEndpointsLocked();
    return net.error();
  }
  handle = *net;

  const std::shared_ptr<Gateway> self = shared_from_this();
  openForwardLayerLocked();

  if (ifIdx == 0) {
    setFwdSnapshot(false, "", kFwdStateNoAdapter);
  } else if (fwdHandle.load() != 0) {
    setFwdSnapshot(true, "", kFwdStateReading);
    // Its tool runs take seconds: a thread of its own, outside the run's tasks.
    std::thread(&Gateway::forwardingTask, self, ifIdx).detach();
  }

  running = true;
  log(contracts::Format(kStartedFormat, ipv4Text(gwIP), tcpPort, dnsPort, ifIdx, fwdSnapshot().state, netFilter));
  const contracts::Status firewall =
      ensureFirewallRules(host_, gwIP, prefix, tcpPort, dnsPort, [this](const std::string& line) { log(line); });
  if (!firewall) log(std::string(kFirewallFailedPrefix) + firewall.error().message());

  startTasksLocked(self);
  return {};
}

void Gateway::openForwardLayerLocked() {
  const std::string fwdFilter = forwardFilter(prefix, gwIP);
  const contracts::Result<DivertHandle> fwd = api.openHandleAtLayer(fwdFilter, kLayerNetworkForward);
  if (!fwd) {
    // Degraded: the network layer alone.
    log(contracts::Format(kForwardOpenFailedFormat, fwd.error(), fwdFilter));
    setFwdSnapshot(false, std::string(kForwardOpenInfoFailedPrefix) + fwd.error().message(), "");
  } else {
    fwdHandle = *fwd;
    setFwdSnapshot(true, kForwardOpenInfoOK, "");
    log(std::string(kForwardOpenedPrefix) + fwdFilter + "）");
  }

  const bool allProtocols = fwdHandle.load() == 0;
  const std::string leakFilter = dropFilter(prefix, gwIP, !allProtocols);
  const contracts::Result<DivertHandle> drop = api.openHandleAtLayer(leakFilter, kLayerNetworkForward);
  if (!drop) {
    log(contracts::Format(kDropOpenFailedFormat, drop.error(), leakFilter));
    return;
  }
  dropHandle = *drop;
  log(contracts::Format(kDropOpenedFormat, allProtocols, leakFilter));
}

void Gateway::startTasksLocked(const std::shared_ptr<Gateway>& self) {
  // WinDivertRecv blocks: each receive loop has a thread of its own, ended by Stop's close.
  const auto onThread = [&](auto loop) {
    wg.Add();
    std::thread([self, loop] {
      loop(self);
      self->wg.Done();
    }).detach();
  };
  const DivertHandle net = handle.load();
  onThread([net](const std::shared_ptr<Gateway>& g) { divertLoop(g, kLayerNetwork, net); });
  if (const DivertHandle fwd = fwdHandle.load(); fwd != 0) {
    onThread([fwd](const std::shared_ptr<Gateway>& g) { divertLoop(g, kLayerNetworkForward, fwd); });
  }
  if (const DivertHandle drop = dropHandle.load(); drop != 0) {
    onThread([drop](const std::shared_ptr<Gateway>& g) { dropLoop(g, drop); });
  }
  SpawnTask(pruneLoop(self), crash::kSiteVmgwPruneLoop);
  // Stop closes the listener on the io_context, which ends the loop; the loop holds its own reference.
  const std::shared_ptr<asio::ip::tcp::acceptor> listener = tcpLn;
  const RelayAccept accept = [listener] {
    return listener->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
  };
  SpawnTask(acceptLoop(self, accept), crash::kSiteVmgwAcceptLoop);
  // Closed by Stop on the io_context, as the TCP listener is.
  SpawnTask(dnsLoop(self, dnsSocketOver(dnsConn)), crash::kSiteVmgwDnsLoop);
  SpawnTask(diagLoop(self), crash::kSiteVmgwDiagLoop);
  // Each run probes afresh.
  probeRes = ProbeResult{};
  probeAt.reset();
  // Tests' own loops.
  if (startHook_) startHook_(self);
}

void Gateway::SpawnTask(asio::awaitable<void> task, std::string_view site) {
  std::shared_ptr<Gateway> self = shared_from_this();
  wg.Add();
  asio::co_spawn(*io, std::move(task), [self = std::move(self), site](std::exception_ptr failure) {
    if (failure) crash::Report(site, failure);
    self->wg.Done();
  });
}

void Gateway::forwardingTask(std::shared_ptr<Gateway> self, std::uint32_t adapterIndex) {
  crash::Handle(crash::kSiteVmgwFwdSwitch, [&] {
    const std::string state =
        ensureIPv4Forwarding(self->host_, adapterIndex, [&self](const std::string& line) { self->log(line); });
    self->setFwdSnapshot(true, "", state);
  });
}

void Gateway::Stop() {
  DivertHandle net = 0;
  DivertHandle fwd = 0;
  DivertHandle drop = 0;
  std::shared_ptr<asio::ip::tcp::acceptor> listener;
  std::shared_ptr<asio::ip::udp::socket> dns;
  {
    const std::lock_guard lock(mu);
    if (!running) return;
    running = false;
    net = handle.exchange(0);
    fwd = fwdHandle.exchange(0);
    drop = dropHandle.exchange(0);
    listener.swap(tcpLn);
    dns.swap(dnsConn);
    // Before the closes, so that no loop takes its handle's end for a failure.
    stopCh->Fire();
  }
  if (api.bound()) {
    for (const DivertHandle open : {net, fwd, drop}) {
      if (open != 0) api.closeHandle(open);
    }
  }
  // The loops serving the listeners wait on them on the io_context: they are closed there, and
  // counted, so that the wait below covers the closing too.
  wg.Add();
  asio::post(*io, [self = shared_from_this(), listener = std::move(listener), dns = std::move(dns)] {
    asio::error_code ignored;
    if (listener) listener->close(ignored);
    if (dns) dns->close(ignored);
    self->wg.Done();
  });
  if (!wg.WaitFor(kStopWait)) log(std::string(kStopTimeout));
  log(std::string(kStopped));
}

void Gateway::UpdateRoutes(const std::vector<Route>& routeList) {
  const std::lock_guard lock(mu);
  setRoutesLocked(routeList);
}

void Gateway::SetRemoteDNS(bool on) { remoteDNS.store(on ? 1 : 0); }

bool Gateway::RemoteDNSOn() const { return remoteDNS.load() == 1; }

bool Gateway::Running() const {
  const std::lock_guard lock(mu);
  return running;
}

std::pair<int, int> Gateway::ListenPortsForTest() const {
  const std::lock_guard lock(mu);
  return {tcpLn ? tcpPort : 0, dnsConn ? dnsPort : 0};
}

void Gateway::setFwdSnapshot(bool ok, std::string_view openInfo, std::string_view state) {
  const std::lock_guard lock(stateMu);
  fwdOKFlag = ok;
  if (!openInfo.empty()) fwdOpenInfo = openInfo;
  if (!state.empty()) fwdState = state;
}

FwdSnapshot Gateway::fwdSnapshot() const {
  const std::lock_guard lock(stateMu);
  return FwdSnapshot{fwdOKFlag, fwdOpenInfo, fwdState};
}

}  // namespace talvex::vmgw
