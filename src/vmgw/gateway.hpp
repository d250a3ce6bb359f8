// Gateway: one VM gateway. Start opens its listeners and diversion handles and starts its tasks;
// Stop closes them. The packet path: the receive loops of the diversion handles, the per-packet
// decision (pass on, redirect to a listener, rewrite a listener's reply, answer with a TCP reset,
// drop), the NAT table of the current run, the route table and the counters. Tests that drive the
// packet path alone fill its fields with SetPacketPathForTest instead of Start.
//
// Threads: each receive loop (divertLoop, dropLoop) runs on a thread of its own and ends when Stop
// closes its handle; the prune loop, the relay's accept loop with its per-connection tasks, the DNS
// loop with its per-datagram tasks, and the loops that join through the start hook, are coroutines
// on one io_context thread of the gateway's; the forwarding check runs on a thread of its own. Every task holds the gateway by
// shared ownership: Stop may give up waiting after 2 s, so the gateway and its io_context thread go
// when the last task has ended, never while one runs.
//
// Locks: `mu` (life cycle) before each inner lock; `natMu`, `routesMu`, `stateMu`, `statsMu`,
// `logMu` and `noNodeMu` are never held together, and the NAT table's own lock is taken after
// `natMu` is released. The logger is called with no inner lock held (Start calls it while holding `mu`).
#pragma once

#include <array>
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
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "dataplane/dialer/node_config.hpp"
#include "vmgw/diag.hpp"
#include "vmgw/diverter.hpp"
#include "vmgw/dns_cache.hpp"
#include "vmgw/dns_queue.hpp"
#include "vmgw/dns_upstream.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/nat_table.hpp"
#include "vmgw/node_breaker.hpp"
#include "vmgw/probe_result.hpp"
#include "vmgw/stat.hpp"
#include "vmgw/start_seams.hpp"
#include "vmgw/stop_signal.hpp"
#include "vmgw/wait_group.hpp"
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

// The TCP listener takes the first free port of these on the gateway address, the DNS listener the
// first of kDNSListenPorts.
inline constexpr int kTCPListenFirstPort = 7780;
inline constexpr int kTCPListenLastPort = 7789;
inline constexpr std::array<int, 4> kDNSListenPorts{53, 5353, 5354, 5355};
// How long Stop waits for the run's tasks before it logs and leaves them.
inline constexpr std::chrono::seconds kStopWait{2};
inline constexpr std::chrono::seconds kDiagEvery{10};

class Gateway;

// Starts the loops that join a run besides the packet path's and the relay's (the DNS loop, the
// diagnostic loop): called by Start under `mu` once the packet path's tasks run, on
// Start's thread, so it must not call what takes `mu` (Start, Stop, UpdateRoutes, Running); the
// loops it spawns may, once Start has returned. Each loop is started with SpawnTask, which counts
// it in `wg`.
using StartHook = std::function<void(const std::shared_ptr<Gateway>& gateway)>;

// Connects through `node` to `host`:`port` as dataplane::DialNode does, the handshake's deadline
// still set on the stream it gives.
using NodeDial = std::function<asio::awaitable<contracts::Result<std::unique_ptr<contracts::ByteStream>>>(
    dataplane::NodeConfig node, std::string host, int port)>;

// One accept on the relay's listener: the error, or the guest's connection.
using RelayAccept = std::function<asio::awaitable<std::tuple<asio::error_code, asio::ip::tcp::socket>>()>;

// The DNS listener as the DNS loop uses it: one read of a datagram into `buffer`, its sender stored
// in `from`, and one send of an answer. Start's are over the run's UDP socket; tests script their
// own. Both are called on the loop's executor, and the caller keeps its arguments alive until done.
struct DNSSocket {
  std::function<asio::awaitable<std::tuple<asio::error_code, std::size_t>>(std::span<std::uint8_t> buffer,
                                                                          asio::ip::udp::endpoint& from)>
      receive;
  std::function<asio::awaitable<asio::error_code>(std::span<const std::uint8_t> answer,
                                                  const asio::ip::udp::endpoint& to)>
      send;
};

// What Start reaches the system through. Empty members are the system's.
struct GatewayOptions {
  DiverterProvider diverters;     // empty: SystemDiverterProvider()
  HostSetup host;                 // each empty member: SystemHostSetup()'s
  StartHook startHook;            // empty: none
  NodeDial dialNode;              // empty: dataplane::DialNode
  UnixSecondsClock breakerClock;  // the node breakers'; empty: the system clock
  // The DNS proxy's resolvers, in the order they are asked: the direct ones over UDP from the host,
  // the remote ones over TCP through the guest's node. Empty: kDirectResolvers, kRemoteResolvers.
  std::vector<std::string> directResolvers;
  std::vector<std::string> remoteResolvers;
  DNSClock dnsClock;      // the DNS cache's; empty: the steady clock
  std::string probeHost;  // the readiness probe's host name; empty: kProbeHost
};

// The forward layer's state as the status page shows it.
struct FwdSnapshot {
  bool ok = false;        // the forward layer counts as enabled
  std::string openInfo;   // "ok" or "打开失败：" and the error
  std::string state;      // "未识别网关网卡", "读取中…", "读取失败", "Enabled" or "Disabled"
};

class Gateway : public std::enable_shared_from_this<Gateway> {
 public:
  using LogFunc = std::function<void(const std::string&)>;

  // A stopped gateway.
  static std::shared_ptr<Gateway> New(GatewayOptions options = {});
  // Runs when the last owner (Stop's caller or a task) lets go; ends the io_context thread.
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Replaces the log line sink; without one, lines are dropped.
  void SetLogger(LogFunc fn);

  // Opens the listeners on `gwIP` (a dotted quad, blanks around it allowed, or its IPv4-mapped
  // form) and the diversion handles for the guests of `subnet` (its first three octets), then
  // starts the tasks. Holds `mu` throughout, the firewall's tool runs included (up to four of 8 s).
  // A running gateway returns success and changes nothing. Fails with "网关 IP 无效: %q",
  // "虚拟机网段无效: %q", a listener's, the diverter's or the network handle's error, leaving no
  // listener and no handle open; the forward and drop handles, the firewall rules and the
  // forwarding check only log their failures.
  [[nodiscard]] contracts::Status Start(const std::string& gwIP, const std::string& subnet,
                                        const std::vector<Route>& routes, std::uint32_t ifIdx, LogFunc logf,
                                        bool remoteDNS);
  // Fires the stop signal, closes the handles and listeners, and waits up to 2 s for the run's
  // tasks (logging when they did not all end). Leaves open relays, the firewall rules and
  // forwarding as they are. Does nothing on a stopped gateway.
  void Stop();
  // Takes effect for the next packet; the breakers of nodes no route names any more are forgotten.
  void UpdateRoutes(const std::vector<Route>& routes);
  // Takes effect for the next query.
  void SetRemoteDNS(bool on);
  bool RemoteDNSOn() const;
  bool Running() const;

  // Spawns `task` on the gateway's io_context, counted in `wg` until it ends; a failure escaping it
  // is reported under `site` (a crash/sites.hpp label). The task holds the gateway itself (as a
  // shared owner) when it needs it. Only while a run is being started or runs.
  void SpawnTask(asio::awaitable<void> task, std::string_view site);

  // The forward state: the flag is always replaced, each text only when the new one is not empty.
  void setFwdSnapshot(bool ok, std::string_view openInfo, std::string_view state);
  FwdSnapshot fwdSnapshot() const;

  // The per-VM counters of the current run (of the last one once stopped), keyed by VM IP text; each
  // counter read on its own. From any thread but the gateway's.
  std::map<std::string, Stat> Stats() const;
  // The readiness probe: the DNS check through the gateway's own listener and the node check
  // through the first route, reused for 20 s, with traffic verdicts drawn afresh from the counters.
  // Blocks until its checks end; from any thread but the gateway's.
  ProbeResult Probe();
  // A snapshot of the counters, the per-VM byte sums and the forward state, each read on its own.
  vmgw::Diag Diag() const;

  // Under `statsMu`: the VM's entry of the current run, made on first use. Relays keep theirs
  // across a restart, which starts a new map.
  std::shared_ptr<vmStat> statFor(const std::string& vmIP);

  // Accepts guest connections through `accept` and serves each in a task of its own (not counted
  // in `wg`) on the loop's executor, until the listener is closed or the run's stop signal has
  // fired. Other accept failures (descriptors exhausted) pause as contracts::AcceptBackoff says.
  static asio::awaitable<void> acceptLoop(std::shared_ptr<Gateway> self, RelayAccept accept);
  // One guest connection: its NAT entry and route, the node's breaker, the dial, then both copies
  // until one side ends. The guest connection is closed on every way out.
  static asio::awaitable<void> serveConn(std::shared_ptr<Gateway> self, asio::ip::tcp::socket guest);
  // Relay tasks alive now (each serveConn and each of its copies).
  int RelayTasksForTest() const { return relayTasks.load(); }

  // Reads datagrams through `socket` and answers each in a task of its own (not counted in `wg`),
  // at most 16 at once, until the socket is closed or the run's stop signal has fired. Other read
  // failures (a datagram too long, an earlier answer's port gone) skip that datagram; failures that
  // repeat pause as contracts::AcceptBackoff says.
  static asio::awaitable<void> dnsLoop(std::shared_ptr<Gateway> self, DNSSocket socket);
  // Datagrams taken up by answering tasks and not yet answered; datagrams waiting for a slot.
  int DNSTasksForTest() const { return dnsTasks.load(); }
  std::size_t DNSWaitingForTest() const { return dnsSem.waiting(); }
  std::size_t DNSCacheSizeForTest() const { return dnsCache.size(); }

  // Test-only: the listeners' ports of the current run (0 when none).
  std::pair<int, int> ListenPortsForTest() const;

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
  // Logs "打点：" and the long counter text every `every` until the run's stop signal fires. Spawn
  // it as pruneLoop is spawned.
  static asio::awaitable<void> diagLoop(std::shared_ptr<Gateway> self, std::chrono::milliseconds every = kDiagEvery);

  diagCounters diag;

 private:
  explicit Gateway(GatewayOptions options);

  // Under `mu`: the io_context thread, made at the first start.
  void ensureIOThreadLocked();
  contracts::Status listenTCP4Locked();
  contracts::Status listenUDPDNSLocked();
  // Under `mu`, before any task uses them: closes both listeners.
  void closeEndpointsLocked();
  // Under `mu`: opens the forward and drop handles, each only logging its failure.
  void openForwardLayerLocked();
  void startTasksLocked(const std::shared_ptr<Gateway>& self);
  static void forwardingTask(std::shared_ptr<Gateway> self, std::uint32_t ifIdx);

  // The probe's checks, run on the io_context: the DNS check through the listener at
  // `address`:`port`, then the node check through firstRoute. None when `stop` fired first.
  static asio::awaitable<std::optional<ProbeResult>> probeChecks(std::shared_ptr<Gateway> self, IPv4 address,
                                                                 int port, std::shared_ptr<StopSignal> stop,
                                                                 std::chrono::system_clock::time_point at);
  asio::awaitable<ProbeResult> runProbeChecks(IPv4 address, int port, std::chrono::system_clock::time_point at);
  // The route of the numerically lowest VM address, so that every probe tries the same node.
  std::optional<Route> firstRoute() const;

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

  // Spawns a relay task on `executor`, counted in relayTasks; `done` (when given) runs on every way
  // out, a failure included, after the failure is reported under `site`.
  void spawnRelayTask(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string_view site,
                      std::function<void()> done = {});

  // The DNS proxy (gateway_dns.cpp). Each coroutine runs on the gateway's io_context; answerDNS
  // holds the gateway, and the member coroutines are awaited by it, so `this` outlives them.
  static DNSSocket dnsSocketOver(std::shared_ptr<asio::ip::udp::socket> socket);
  // Answers `item` in a task under "vmgw.answerDNS"; on every way out its slot passes to the next
  // waiting datagram.
  void spawnAnswer(const asio::any_io_executor& executor, std::shared_ptr<DNSSocket> socket,
                   dnsDatagram<asio::ip::udp::endpoint> item);
  static asio::awaitable<void> answerDNS(std::shared_ptr<Gateway> self, std::shared_ptr<DNSSocket> socket,
                                         DNSBytes query, asio::ip::udp::endpoint peer);
  // The answer for the guest (its own ID), from the cache or a server; none when nothing answered
  // within the 5-s budget.
  asio::awaitable<std::optional<DNSBytes>> resolveDNS(const DNSBytes& query, const asio::ip::udp::endpoint& peer);
  asio::awaitable<std::optional<DNSBytes>> resolveDNSRemote(const DNSBytes& query, const asio::ip::udp::endpoint& peer,
                                                            std::chrono::steady_clock::time_point deadline);
  // One DNS-over-TCP exchange with `server`:53 through `node`; the dial is bounded by the dialer's
  // own limits, the exchange after it by `limit`.
  asio::awaitable<contracts::Result<DNSBytes>> dnsViaNode(dataplane::NodeConfig node, std::string server,
                                                          DNSBytes query, std::chrono::milliseconds limit);
  // One UDP exchange with `server`:53 from the host, within `limit`.
  asio::awaitable<contracts::Result<DNSBytes>> queryUpstream(std::string server, DNSBytes query,
                                                             std::chrono::milliseconds limit);
  // The NAT entry of a guest's query that the packet path redirected here; none for a guest that
  // asked the listener itself.
  std::optional<natValue> dnsNATEntry(const asio::ip::udp::endpoint& peer) const;

  DiverterProvider diverters_;
  HostSetup host_;
  StartHook startHook_;
  NodeDial dialNode_;
  std::string probeHost_;

  mutable std::mutex mu;  // life cycle: `running`, the handles, the listeners, `stopCh`, the start's fields
  bool running = false;
  // The current run's; Stop fires it, and a fired one stays until the next start replaces it, so a
  // loop that reads it late still sees its run's end.
  std::shared_ptr<StopSignal> stopCh;
  WaitGroup wg;  // the current run's long-lived tasks

  // Declared before the listeners, which belong to it. Its thread holds it too, so a gateway freed
  // by its own last task (on that thread) leaves the io_context to the thread's end.
  std::shared_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> ioWork;
  std::thread ioThread;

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
  // The loops that serve them hold their own references; Stop takes these out and closes them.
  std::shared_ptr<asio::ip::tcp::acceptor> tcpLn;
  std::shared_ptr<asio::ip::udp::socket> dnsConn;
  // The DNS proxy's: the answers of the current run (emptied at every start, shared by every guest),
  // the datagrams between the read loop and the answering tasks, and the servers asked.
  vmgw::dnsCache dnsCache;
  dnsQueue<asio::ip::udp::endpoint> dnsSem;
  std::atomic<int> dnsTasks{0};
  std::vector<std::string> directResolvers;
  std::vector<std::string> remoteResolvers;

  mutable std::mutex stateMu;  // the forward state
  std::string fwdOpenInfo;
  std::string fwdState;
  bool fwdOKFlag = false;

  // Under `mu`: the last probe's checks of this run (before the traffic verdicts) and when they were
  // stored; reused for kProbeReuse.
  ProbeResult probeRes;
  std::optional<std::chrono::steady_clock::time_point> probeAt;

  std::atomic<std::int32_t> remoteDNS{0};

  mutable std::shared_mutex natMu;  // the `nat` reference; the table has its own lock
  std::shared_ptr<natTable> nat;

  mutable std::mutex routesMu;
  std::map<std::string, Route, std::less<>> routes;

  mutable std::mutex statsMu;
  std::map<std::string, std::shared_ptr<vmStat>, std::less<>> stats;

  // One per node, so one VM's dead node never refuses another VM's connections.
  nodeBreaker breaker;
  std::atomic<int> relayTasks{0};

  mutable std::mutex logMu;
  LogFunc logf;

  std::mutex noNodeMu;
  std::set<std::tuple<IPv4, IPv4, std::uint16_t>> noNodeFlows;
};

using InterfaceLister = std::function<contracts::Result<std::vector<platform::NetworkInterface>>()>;

// The index of the first interface holding the IPv4 form of `ip` (four bytes, or sixteen of an
// IPv4-mapped address); 0 when `ip` is not IPv4, nothing matches or the list cannot be had.
std::uint32_t InterfaceIndexForIP(std::span<const std::uint8_t> ip);
std::uint32_t InterfaceIndexForIP(std::span<const std::uint8_t> ip, const InterfaceLister& list);

// Both IPv4 (four-byte or IPv4-mapped) and equal.
bool sameIPv4(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace talvex::vmgw
