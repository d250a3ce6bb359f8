// Gateway: one VM gateway. This face holds the packet path: the receive loops of the diversion
// handles, the per-packet decision (pass on, redirect to a listener, rewrite a listener's reply,
// answer with a TCP reset, drop), the NAT table of the current run, the route table and the
// counters. Start and Stop fill and clear the packet path's fields; until they exist a test fills
// them with SetPacketPathForTest.
//
// Threads: each receive loop (divertLoop, dropLoop) runs on a thread of its own and ends when its
// handle is closed; pruneLoop runs on the executor it is spawned on. Every loop holds the gateway by
// shared ownership, so a gateway lives until its last loop has ended.
//
// Locks: `mu` (life cycle) before each inner lock; `natMu`, `routesMu`, `logMu` and `noNodeMu` are
// never held together, and the NAT table's own lock is taken after `natMu` is released. The logger
// is called with no lock of the packet path held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <asio/awaitable.hpp>

#include "contracts/result.hpp"
#include "dataplane/dialer/node_config.hpp"
#include "vmgw/diverter.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/nat_table.hpp"
#include "vmgw/stop_signal.hpp"
#include "vmgw/wd_api.hpp"

namespace talvex::vmgw {

// The gateway's counters, in this order; each read and written atomically, never reset.
struct diagCounters {
  std::atomic<std::int64_t> pkts{0};         // received on the network and forward handles
  std::atomic<std::int64_t> vmOut{0};        // guest packets taken up for redirecting
  std::atomic<std::int64_t> tcpRedirect{0};
  std::atomic<std::int64_t> tcpReply{0};
  std::atomic<std::int64_t> dnsQuery{0};
  std::atomic<std::int64_t> dnsReply{0};
  std::atomic<std::int64_t> dnsFail{0};
  std::atomic<std::int64_t> tcpAccepted{0};
  std::atomic<std::int64_t> tcpNatMiss{0};
  std::atomic<std::int64_t> upstreamOK{0};
  std::atomic<std::int64_t> upstreamFail{0};
  std::atomic<std::int64_t> udpDropped{0};
  std::atomic<std::int64_t> nodeUp{0};
  std::atomic<std::int64_t> nodeDown{0};
  std::atomic<std::int64_t> dnsRecv{0};
  std::atomic<std::int64_t> redirOK{0};
  std::atomic<std::int64_t> redirFail{0};
  std::atomic<std::int64_t> replyOK{0};     // replies and resets
  std::atomic<std::int64_t> replyFail{0};
  std::atomic<std::int64_t> lastIfIdx{0};   // interface index of the first packet received
  std::atomic<std::int64_t> lastDir{0};     // 1: the first packet received was inbound
  std::atomic<std::int64_t> fwdIn{0};
  std::atomic<std::int64_t> fwdOut{0};
  std::atomic<std::int64_t> fwdDrop{0};
  std::atomic<std::int64_t> tcpNoNode{0};
};

// One guest's exit: the node its TCP (and remote DNS) goes through.
struct Route {
  std::string VMIP;
  dataplane::NodeConfig Node;
};

inline constexpr std::chrono::seconds kNATPruneEvery{30};
inline constexpr std::chrono::seconds kNATMaxIdle{600};
// Unrouted guest flows remembered so that each is logged once; emptied at every NAT prune.
inline constexpr std::size_t kNoNodeFlowsMax = 4096;
inline constexpr std::size_t kPacketBufferSize = 65535;

// What the gateway's start stores for the packet path, handed in by tests instead. `gwIP` and
// `subnet` are texts as Start takes them; `diverter` null is the gateway without a bound DLL.
struct PacketPathSetup {
  std::string gwIP;
  std::string subnet;
  std::uint32_t ifIdx = 0;
  std::shared_ptr<Diverter> diverter;
  DivertHandle handle = 0;      // network layer; every send goes through it
  DivertHandle fwdHandle = 0;   // forward layer
  DivertHandle dropHandle = 0;  // anti-leak drop handle
  int tcpPort = 0;
  int dnsPort = 0;
  std::vector<Route> routes;
  NATClock clock;  // stamps NAT entries; empty: the steady clock
};

class Gateway {
 public:
  using LogFunc = std::function<void(const std::string&)>;

  static std::shared_ptr<Gateway> New();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Replaces the log line sink; without one, lines are dropped.
  void SetLogger(LogFunc fn);

  // Test-only: stores the fields as the gateway's start does, with a new NAT table and a new stop
  // signal; fails with "网关 IP 无效: %q" or "虚拟机网段无效: %q". Call before any loop starts.
  contracts::Status SetPacketPathForTest(const PacketPathSetup& setup);
  // Test-only: fires the current run's stop signal, as the gateway's stop does before it closes the
  // handles.
  void FireStopForTest();
  // Test-only: swaps in a new, empty NAT table (stamped by the steady clock), as the next run's start
  // does; the loops may be running.
  void ReplaceNATForTest();

  // The guest's own route; else, when every route names the same exit (node host, port, user name,
  // password, method and protocol; IDs may differ), the first in the table.
  std::optional<Route> routeFor(std::string_view vmIP) const;
  // The NAT table of the current run (null before the first).
  std::shared_ptr<natTable> currentNAT() const;
  // IPv4 (four-byte or IPv4-mapped) with the VM subnet's first three octets.
  bool inSubnet(std::span<const std::uint8_t> address) const;

  // Decides one received packet and acts on it; rewrites it in place. `layer` is the layer of the
  // handle it came from; `addr` its address record.
  void onPacket(int layer, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr);
  // onPacket as the crash reporter's task "vmgw.onPacket": a failure is recorded and the caller
  // goes on.
  void safePacket(int layer, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr);
  // Prunes the current NAT table and forgets the unrouted flows already logged.
  void pruneNAT(std::chrono::nanoseconds maxIdle);

  // The receive loop of a network (layer 0) or forward (layer 1) handle, run on a thread of its own.
  static void divertLoop(std::shared_ptr<Gateway> self, int layer, DivertHandle handle);
  // The receive loop of the anti-leak handle: every packet is dropped.
  static void dropLoop(std::shared_ptr<Gateway> self, DivertHandle handle);
  // Prunes the NAT table every `every` (idle limit 600 s) until the run's stop signal fires. Spawn
  // it on a strand or a single-threaded executor: the wake-up is posted to it.
  static asio::awaitable<void> pruneLoop(std::shared_ptr<Gateway> self,
                                         std::chrono::milliseconds every = kNATPruneEvery);

  diagCounters diag;

 private:
  Gateway() = default;

  void log(const std::string& text) const;
  // Under `mu`: the routes with a VM IP, a node host and a port above 0, keyed by VM IP.
  void setRoutesLocked(const std::vector<Route>& routes);
  std::shared_ptr<StopSignal> currentStop() const;
  bool hasRouteFor(std::string_view vmIP) const;
  const Route* routeForLocked(std::string_view vmIP) const;
  // True the first time an unrouted flow is seen since the last prune.
  bool firstNoNode(const IPv4& src, const IPv4& dst, std::uint16_t port);

  void handleReply(const ParsedIPv4& ip, std::span<std::uint8_t> packet, std::span<std::uint8_t> addr);
  void sendRedirect(std::span<std::uint8_t> packet, std::span<std::uint8_t> addr);
  void sendReply(std::span<std::uint8_t> packet, std::span<std::uint8_t> addr);
  void reinject(std::span<const std::uint8_t> packet, std::span<std::uint8_t> addr);
  void sendTCPReset(std::span<const std::uint8_t> segment, std::span<std::uint8_t> addr, const ParsedIPv4& ip);

  mutable std::mutex mu;  // life cycle: the fields below up to `api`, and `stopCh`
  std::shared_ptr<StopSignal> stopCh;

  // Written before the loops start, read by them without a lock.
  IPv4 gwIP{};
  SubnetPrefix prefix{};
  bool prefixOK = false;
  std::string subnet;
  std::uint32_t ifIdx = 0;
  wdAPI api;
  std::atomic<DivertHandle> handle{0};
  std::atomic<DivertHandle> fwdHandle{0};
  std::atomic<DivertHandle> dropHandle{0};
  int tcpPort = 0;
  int dnsPort = 0;

  mutable std::shared_mutex natMu;  // the `nat` reference; the table has its own lock
  std::shared_ptr<natTable> nat;

  mutable std::mutex routesMu;
  std::map<std::string, Route, std::less<>> routes;

  mutable std::mutex logMu;
  LogFunc logf;

  std::mutex noNodeMu;
  std::set<std::tuple<IPv4, IPv4, std::uint16_t>> noNodeFlows;
};

// Both IPv4 (four-byte or IPv4-mapped) and equal.
bool sameIPv4(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace talvex::vmgw
