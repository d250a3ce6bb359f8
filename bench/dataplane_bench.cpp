// The relay runtime against real nodes, over the fake driver: every connection is announced
// through the handler table the runtime gave the driver and then made from the announced port.
//   relay_kib_per_conn          5,000 relayed connections through microsocks, each echoing 32 bytes
//                               once a second for 30 s: this process's resident-set growth per
//                               connection;
//   relay_socks_vs_node_alone   one relayed upload through danted to a sink, against the same upload
//                               through danted alone;
//   relay_socks_vs_forwarder    the same relayed upload, against a plain thread-per-direction
//                               forwarder in front of the same danted;
//   relay_ss_cpu_vs_sslocal_*   the relay thread's CPU per byte on an upload through ss-server,
//                               against shadowsocks-libev's ss-local on the same upload
//                               (chacha20-ietf-poly1305 and aes-256-gcm);
//   relay_conn_per_s            new relayed connections through microsocks, each one request and
//                               answer.
// For information, as the nodes bound them rather than the relay: relay_socks_vs_direct (relayed
// through microsocks, against straight to the sink) and relay_ss_vs_libev (relayed through
// ss-server with aes-128-gcm, against ss-tunnel in front of the same server).
// The far ends (echo, reply) run as child processes; the sink runs on its own thread here. Lines
// starting with "#" give the figures behind each ratio and what bounds it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "contracts/net/tcp_stream.hpp"
#include "dataplane/dialer/upstream.hpp"
#include "dataplane/runtime_harness.hpp"  // tests/dataplane: a Runtime over the fake driver
#include "dataplane/sniff.hpp"
#include "danted_process.hpp"
#include "dataplane_bench_support.hpp"
#include "plain_forwarder.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "support/sink_server.hpp"

namespace {

using namespace talvex;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using dataplane::test::Assign;
using dataplane::test::MakeNode;
using dataplane::test::RuntimeHarness;
using test::PeerProcess;

constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
using test::kMicrosocks;
using test::kSsServer;
using test::kSsLocal;
using test::kSsTunnel;
constexpr const char* kSsMethod = "aes-128-gcm";

// Processes as the policy knows them, one per node.
constexpr std::int32_t kSocksPid = 4242;   // microsocks
constexpr std::int32_t kSsPid = 4343;      // ss-server, kSsMethod
constexpr std::int32_t kDantePid = 4444;   // danted
constexpr std::int32_t kChachaPid = 4545;  // ss-server, chacha20-ietf-poly1305
constexpr std::int32_t kAesPid = 4646;     // ss-server, aes-256-gcm

constexpr std::uint64_t kUploadBytes = 128ull << 20;
constexpr int kUploadRounds = 5;

constexpr int kSoakConns = 5000;
constexpr int kSoakEchoes = 30;
constexpr auto kEchoPeriod = std::chrono::seconds(1);
constexpr auto kRampStep = std::chrono::milliseconds(1);
constexpr std::size_t kEchoSize = 32;
// Beyond the ramp and the echoes: how long the soak waits before it calls a client stalled.
constexpr auto kSoakSlack = std::chrono::seconds(20);

constexpr int kRateWorkers = 32;
constexpr auto kRateLength = std::chrono::seconds(3);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mib(std::int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A process as the policy knows it and the node its connections go through.
struct Route {
  std::int32_t pid;
  contracts::NodeRecord node;
};

Route socksRoute(std::int32_t pid, std::string id, int port) {
  return {pid, MakeNode({.id = std::move(id), .host = "127.0.0.1", .port = port})};
}

Route ssRoute(std::int32_t pid, std::string id, int port, const std::string& method, const std::string& password) {
  return {pid, MakeNode({.id = std::move(id), .host = "127.0.0.1", .port = port, .password = password,
                         .protocol = "shadowsocks", .method = method})};
}

// Starts the runtime with every route in its policy; returns the ID of the runtime's I/O thread
// (the one thread Start adds), 0 when it cannot tell.
int startRelay(RuntimeHarness& relay, const std::vector<Route>& routes) {
  const std::vector<int> before = bench::ThreadIds();
  if (!relay.runtime.Start().ok()) {
    std::fprintf(stderr, "the relay did not start\n");
    std::exit(1);
  }
  std::vector<int> added;
  for (int tid : bench::ThreadIds()) {
    if (std::find(before.begin(), before.end(), tid) == before.end()) added.push_back(tid);
  }
  std::vector<contracts::AssignmentSnapshot> assignments;
  std::vector<contracts::NodeRecord> nodes;
  for (const Route& route : routes) {
    assignments.push_back(Assign(route.pid, route.node.ID));
    nodes.push_back(route.node);
  }
  relay.runtime.UpdatePolicy(assignments, nodes, {}, true);
  return added.size() == 1 ? added.front() : 0;
}

// Closes with a reset rather than a FIN. The bench binds its client ports before connecting (the
// port has to be announced first), and a bound port in TIME_WAIT stays out of the ephemeral range
// for a minute: a FIN from the client on thousands of connections would starve later connects.
void resetClose(tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

asio::awaitable<bool> roundTrip(tcp::socket& socket, const std::string& message) {
  auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(message), kNoThrow);
  if (writeError) co_return false;
  std::string back(message.size(), '\0');
  auto [readError, read] = co_await asio::async_read(socket, asio::buffer(back), kNoThrow);
  co_return !readError && back == message;
}

// ---- memory: 5,000 relayed connections held open and echoing ----

struct Soak {
  explicit Soak(asio::io_context& io) : go(io, Clock::time_point::max()) {}
  std::vector<std::optional<tcp::socket>> sockets;
  int established = 0;
  int failed = 0;
  int finished = 0;
  std::int64_t echoes = 0;
  std::string firstError;
  bool going = false;
  Clock::time_point start;
  asio::steady_timer go;  // cancelled once every connection is up or has failed

  void settle() {
    if (going || established + failed < static_cast<int>(sockets.size())) return;
    going = true;
    start = Clock::now();
    go.cancel();
  }
  void fail(int id, const std::string& what) {
    ++failed;
    if (firstError.empty()) firstError = "connection " + std::to_string(id) + ": " + what;
    settle();
  }
};

// One connection: up through the relay with its first flight echoed, then, once every connection
// is up, kSoakEchoes echoes a period apart, each client at its own offset within the period.
asio::awaitable<void> soakClient(Soak& soak, const nfapi::HandlerTable& table, int id, std::string firstFlight) {
  std::optional<tcp::socket> connected = co_await bench::ConnectRelayed(table, kSocksPid);
  if (!connected) {
    soak.fail(id, "relayed connect failed");
    co_return;
  }
  tcp::socket& socket = soak.sockets[static_cast<std::size_t>(id)].emplace(std::move(*connected));
  if (!co_await roundTrip(socket, firstFlight)) {
    soak.fail(id, "first flight not echoed");
    co_return;
  }
  ++soak.established;
  soak.settle();
  if (!soak.going) co_await soak.go.async_wait(kNoThrow);
  asio::steady_timer tick(co_await asio::this_coro::executor);
  Clock::time_point next = soak.start + kEchoPeriod * id / kSoakConns;
  for (int echo = 0; echo < kSoakEchoes; ++echo, next += kEchoPeriod) {
    tick.expires_at(next);
    co_await tick.async_wait(kNoThrow);
    std::string message = std::to_string(id) + ":" + std::to_string(echo) + ":";
    message.resize(kEchoSize, '.');
    if (!co_await roundTrip(socket, message)) {
      soak.fail(id, "echo " + std::to_string(echo) + " did not come back");
      co_return;
    }
    ++soak.echoes;
  }
  ++soak.finished;
}

// One relayed round trip, then a close.
asio::awaitable<void> warmClient(const nfapi::HandlerTable& table, std::string firstFlight) {
  std::optional<tcp::socket> socket = co_await bench::ConnectRelayed(table, kSocksPid);
  if (socket && co_await roundTrip(*socket, firstFlight)) resetClose(*socket);
}

asio::awaitable<void> ramp(Soak& soak, const nfapi::HandlerTable& table, std::string firstFlight) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pace(executor);
  Clock::time_point next = Clock::now();
  for (int id = 0; id < kSoakConns; ++id, next += kRampStep) {
    pace.expires_at(next);
    co_await pace.async_wait(kNoThrow);
    asio::co_spawn(executor, soakClient(soak, table, id, firstFlight), asio::detached);
  }
}

// Waits (up to `limit`) until this process holds at most `target` descriptors; returns the count.
int waitDescriptors(int target, std::chrono::seconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  int open = bench::OpenDescriptors();
  while (open > target && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    open = bench::OpenDescriptors();
  }
  return open;
}

// The growth is everything this process keeps for the 5,000 connections while they are open: the
// relay's part (accepted and node sockets as Asio objects, the relay and copy coroutine frames,
// copy buffers, timers, heap left by the sniff's peek buffers) plus the bench's own client ends (a
// socket and two small coroutine frames each; about 2.7 KiB a connection when measured alone).
// Kernel socket buffers are not in a resident set; microsocks and the echo server are processes
// of their own. After the soak every client closes, and the relay must give back every descriptor.
bool measureMemory() {
  PeerProcess echo = bench::StartServer("echo");
  PeerProcess socks = test::StartMicrosocks();
  RuntimeHarness relay;
  startRelay(relay, {socksRoute(kSocksPid, "1", socks.port())});
  const std::string firstFlight = bench::FirstFlight(echo.port());
  asio::io_context io(1);
  Soak soak(io);  // its timer brings up the context's reactor, whose descriptors stay
  const int idleFds = bench::OpenDescriptors();

  // A few relayed connections first, so the relay's one-time allocations are in the baseline.
  for (int id = 0; id < 20; ++id) {
    asio::co_spawn(io, warmClient(*relay.table, firstFlight), asio::detached);
  }
  io.run_for(std::chrono::seconds(2));
  io.restart();
  waitDescriptors(idleFds, std::chrono::seconds(10));
  const std::int64_t baseRss = bench::ResidentBytes();

  soak.sockets.resize(kSoakConns);
  asio::co_spawn(io, ramp(soak, *relay.table, firstFlight), asio::detached);
  const Clock::time_point rampStart = Clock::now();
  const Clock::time_point giveUp = rampStart + kRampStep * kSoakConns + kEchoPeriod * kSoakEchoes + kSoakSlack;
  while (soak.finished + soak.failed < kSoakConns && Clock::now() < giveUp) {
    io.run_for(std::chrono::milliseconds(100));
  }
  const std::int64_t heldRss = bench::ResidentBytes();
  const int heldFds = bench::OpenDescriptors();
  const int stalled = kSoakConns - soak.finished - soak.failed;
  const double rampSeconds = soak.going ? seconds(soak.start - rampStart) : 0.0;
  const double echoSeconds = soak.going ? seconds(Clock::now() - soak.start) : 0.0;

  for (std::optional<tcp::socket>& socket : soak.sockets) {
    if (socket) resetClose(*socket);
  }
  // The relay ends a connection up to 2 s after its client side ended (the wait for the other
  // direction), and microsocks its node side once the relay has closed it.
  const int afterFds = waitDescriptors(idleFds, std::chrono::seconds(10));

  std::printf("# soak: %d connections up in %.1f s (%d failed, %d stalled), %lld of %d echoes back in %.1f s\n",
              soak.established, rampSeconds, soak.failed, stalled, static_cast<long long>(soak.echoes),
              kSoakConns * kSoakEchoes, echoSeconds);
  if (!soak.firstError.empty()) std::printf("# soak: first failure: %s\n", soak.firstError.c_str());
  if (!socks.Running()) std::printf("# soak: microsocks died: %s\n", socks.Output().c_str());
  std::printf("# soak: resident %.1f MiB before, %.1f MiB with all open (peak %.1f MiB); descriptors %d idle, "
              "%d with all open, %d after the clients closed\n",
              mib(baseRss), mib(heldRss), mib(bench::PeakResidentBytes()), idleFds, heldFds, afterFds);
  std::printf("BENCH relay_kib_per_conn %.1f KiB\n", static_cast<double>(heldRss - baseRss) / 1024.0 / kSoakConns);
  std::fflush(stdout);
  return soak.failed == 0 && stalled == 0 && afterFds <= idleFds;
}

// ---- throughput: one bulk upload ----

// Sends `preamble` and then kUploadBytes in 64 KiB writes; the rate at which `sink` took them in.
asio::awaitable<double> upload(tcp::socket socket, test::SinkServer& sink, std::string preamble) {
  const std::vector<char> block(64 * 1024, 0x33);
  const std::uint64_t total = preamble.size() + kUploadBytes;
  const std::uint64_t before = sink.total_bytes();
  const Clock::time_point start = Clock::now();
  auto [headError, head] = co_await asio::async_write(socket, asio::buffer(preamble), kNoThrow);
  if (headError) co_return 0.0;
  for (std::uint64_t sent = 0; sent < kUploadBytes; sent += block.size()) {
    auto [error, n] = co_await asio::async_write(socket, asio::buffer(block), kNoThrow);
    if (error) co_return 0.0;
  }
  asio::steady_timer poll(co_await asio::this_coro::executor);
  while (sink.total_bytes() - before < total) {
    poll.expires_after(std::chrono::microseconds(200));
    co_await poll.async_wait(kNoThrow);
  }
  co_return static_cast<double>(total) / seconds(Clock::now() - start);
}

asio::awaitable<double> uploadDirect(std::uint16_t port, test::SinkServer& sink) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [error] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), kNoThrow);
  if (error) co_return 0.0;
  co_return co_await upload(std::move(socket), sink, bench::FirstFlight(sink.port()));
}

// Through a SOCKS5 server (microsocks, danted, ss-local, or the plain forwarder in front of danted)
// with the project's dialer and no relay: what that path carries on its own.
asio::awaitable<double> uploadThroughSocks(int socksPort, test::SinkServer& sink) {
  // Named: g++ 12 frees a braced aggregate temporary twice when it is the argument of an awaited
  // coroutine.
  const dataplane::NodeConfig node{"1", "127.0.0.1", socksPort, "", "", "", ""};
  auto dialed = co_await dataplane::DialNode(node, "127.0.0.1", sink.port());
  auto* stream = dialed ? dynamic_cast<contracts::TcpStream*>(dialed->get()) : nullptr;
  if (stream == nullptr) co_return 0.0;
  stream->SetDeadline(std::nullopt);
  co_return co_await upload(std::move(stream->socket()), sink, bench::FirstFlight(sink.port()));
}

asio::awaitable<double> uploadRelayed(const nfapi::HandlerTable& table, std::int32_t pid, test::SinkServer& sink) {
  std::optional<tcp::socket> socket = co_await bench::ConnectRelayed(table, static_cast<std::uint32_t>(pid));
  if (!socket) co_return 0.0;
  co_return co_await upload(std::move(*socket), sink, bench::FirstFlight(sink.port()));
}

// A CPU clock in seconds: a node process, the relay's thread, a process tree.
using CpuClock = std::function<double()>;

CpuClock processClock(int pid) {
  return [pid] { return bench::ProcessCpuSeconds(pid); };
}

CpuClock threadClock(int tid) {
  if (tid <= 0) return {};
  return [tid] { return bench::ThreadCpuSeconds(tid); };
}

// One side's uploads: the rates, and per round the CPU time of the program it measures (a node,
// or ss-local) and of the relay's thread.
struct Side {
  const char* name;
  const char* meterName = "node";
  CpuClock meter;  // empty: nothing to measure
  CpuClock relay;  // empty: no relay on this side
  std::vector<double> rates;
  std::vector<double> meterCpu;
  std::vector<double> relayCpu;
  double wall = 0;

  double add(asio::awaitable<double> run) {
    const double meterBefore = meter ? meter() : 0.0;
    const double relayBefore = relay ? relay() : 0.0;
    const Clock::time_point start = Clock::now();
    rates.push_back(test::RunCoro(std::move(run), std::chrono::minutes(2)));
    wall += seconds(Clock::now() - start);
    meterCpu.push_back(meter ? meter() - meterBefore : 0.0);
    relayCpu.push_back(relay ? relay() - relayBefore : 0.0);
    return rates.back();
  }
  static double sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }
  void print() const {
    std::string list;
    for (double rate : rates) list += " " + std::to_string(static_cast<long>(rate / 1e6));
    std::printf("# upload %-38s median %5.0f MB/s (rounds:%s)", name, median(rates) / 1e6, list.c_str());
    if (meter) std::printf("; %s %.0f%% busy", meterName, 100.0 * sum(meterCpu) / wall);
    if (relay) std::printf("; relay thread %.0f%% busy", 100.0 * sum(relayCpu) / wall);
    std::printf("\n");
  }
  bool failed() const {
    return std::any_of(rates.begin(), rates.end(), [](double rate) { return rate <= 0; });
  }
};

double ratio(double over, double under) { return under > 0 ? over / under : 0.0; }

// CPU seconds per GB (10^9 bytes) of one round's upload.
double perGB(double cpuSeconds) { return cpuSeconds / (static_cast<double>(kUploadBytes) / 1e9); }

// Rounds alternate the sides, and each ratio pairs two uploads run seconds apart, so a busy
// machine slows both alike; a figure is the median of its rounds' ratios. The busy shares tell
// which process bounds each side.
//
// Against microsocks and ss-tunnel (for information): microsocks copies 1 KiB per poll and
// ss-tunnel takes shadowsocks-libev's slow path, so these figures measure those programs more than
// the relay.
bool measureAgainstLightNodes() {
  const std::string password = "bench-" + std::to_string(std::random_device{}());
  test::SinkServer sink;
  PeerProcess socks = test::StartMicrosocks();
  PeerProcess server = test::StartSsServer(kSsMethod, password, 120);
  PeerProcess tunnel = test::StartSsTunnel(server.port(), sink.port(), kSsMethod, password, 120);
  RuntimeHarness relay;
  const CpuClock relayThread =
      threadClock(startRelay(relay, {socksRoute(kSocksPid, "1", socks.port()),
                                     ssRoute(kSsPid, "2", server.port(), kSsMethod, password)}));

  Side direct{"direct"};
  Side socksAlone{"microsocks, no relay", "node", processClock(socks.pid())};
  Side viaSocks{"relay, microsocks", "node", processClock(socks.pid()), relayThread};
  Side viaSs{"relay, ss-server", "node", processClock(server.pid()), relayThread};
  Side viaTunnel{"ss-tunnel, ss-server", "node", processClock(server.pid())};
  std::vector<double> socksRatio, socksNodeRatio, ssRatio;
  for (int round = 0; round < kUploadRounds; ++round) {
    const double plain = direct.add(uploadDirect(sink.port(), sink));
    const double nodeAlone = socksAlone.add(uploadThroughSocks(socks.port(), sink));
    const double socksRate = viaSocks.add(uploadRelayed(*relay.table, kSocksPid, sink));
    const double ours = viaSs.add(uploadRelayed(*relay.table, kSsPid, sink));
    const double theirs = viaTunnel.add(uploadDirect(tunnel.port(), sink));
    socksRatio.push_back(ratio(socksRate, plain));
    socksNodeRatio.push_back(ratio(socksRate, nodeAlone));
    ssRatio.push_back(ratio(ours, theirs));
  }
  for (const Side* side : {&direct, &socksAlone, &viaSocks, &viaSs, &viaTunnel}) side->print();
  std::printf("# relayed through microsocks / microsocks alone: %.3f\n", median(socksNodeRatio));
  std::printf("BENCH relay_socks_vs_direct %.3f\n", median(socksRatio));
  std::printf("BENCH relay_ss_vs_libev %.3f\n", median(ssRatio));
  std::fflush(stdout);
  return !direct.failed() && !socksAlone.failed() && !viaSocks.failed() && !viaSs.failed() && !viaTunnel.failed();
}

// Through danted, a SOCKS5 server that keeps up with the relay: the relay in front of it against
// danted alone (what the relay costs), and against the plain forwarder in front of it (how the
// relay's copying compares with the simplest one).
bool measureAgainstDanted() {
  test::SinkServer sink;
  bench::DantedProcess danted;
  bench::PlainForwarder forwarder(danted.port());
  RuntimeHarness relay;
  const CpuClock relayThread = threadClock(startRelay(relay, {socksRoute(kDantePid, "1", danted.port())}));
  const CpuClock dantedClock = [&danted] { return danted.CpuSeconds(); };

  Side alone{"danted, no relay", "danted", dantedClock};
  Side viaRelay{"relay, danted", "danted", dantedClock, relayThread};
  Side viaForwarder{"plain forwarder, danted", "danted", dantedClock};
  std::vector<double> nodeRatio, forwarderRatio;
  for (int round = 0; round < kUploadRounds; ++round) {
    const double nodeAlone = alone.add(uploadThroughSocks(danted.port(), sink));
    const double ours = viaRelay.add(uploadRelayed(*relay.table, kDantePid, sink));
    const double plain = viaForwarder.add(uploadThroughSocks(forwarder.port(), sink));
    nodeRatio.push_back(ratio(ours, nodeAlone));
    forwarderRatio.push_back(ratio(ours, plain));
  }
  for (const Side* side : {&alone, &viaRelay, &viaForwarder}) side->print();
  std::printf("BENCH relay_socks_vs_node_alone %.3f\n", median(nodeRatio));
  std::printf("BENCH relay_socks_vs_forwarder %.3f\n", median(forwarderRatio));
  std::fflush(stdout);
  return !alone.failed() && !viaRelay.failed() && !viaForwarder.failed();
}

// The client side's CPU per byte on one upload through one ss-server: the relay's thread against
// ss-local, shadowsocks-libev's own client, doing the same encryption and copying.
bool measureShadowsocksCost(const char* method, const char* figure, std::int32_t pid) {
  const std::string password = "bench-" + std::to_string(std::random_device{}());
  test::SinkServer sink;
  PeerProcess server = test::StartSsServer(method, password, 120);
  PeerProcess local = test::StartSsLocal(server.port(), method, password, 120);
  RuntimeHarness relay;
  const CpuClock relayThread = threadClock(startRelay(relay, {ssRoute(pid, "1", server.port(), method, password)}));
  if (!relayThread) {
    std::printf("# %s: the relay's I/O thread was not found, no CPU figure\n", method);
    return false;
  }

  const std::string relayName = std::string("relay, ") + method;
  const std::string localName = std::string("ss-local, ") + method;
  Side viaRelay{relayName.c_str(), "ss-server", processClock(server.pid()), relayThread};
  Side viaLocal{localName.c_str(), "ss-local", processClock(local.pid())};
  std::vector<double> cpuRatio, rateRatio;
  for (int round = 0; round < kUploadRounds; ++round) {
    const double ours = viaRelay.add(uploadRelayed(*relay.table, pid, sink));
    const double theirs = viaLocal.add(uploadThroughSocks(local.port(), sink));
    cpuRatio.push_back(ratio(viaRelay.relayCpu.back(), viaLocal.meterCpu.back()));
    rateRatio.push_back(ratio(ours, theirs));
  }
  viaRelay.print();
  viaLocal.print();
  std::vector<double> relayCost, localCost;
  std::transform(viaRelay.relayCpu.begin(), viaRelay.relayCpu.end(), std::back_inserter(relayCost), perGB);
  std::transform(viaLocal.meterCpu.begin(), viaLocal.meterCpu.end(), std::back_inserter(localCost), perGB);
  std::printf("# %s: relay thread %.2f CPU-s/GB, ss-local %.2f CPU-s/GB; throughput relay / ss-local %.3f\n", method,
              median(relayCost), median(localCost), median(rateRatio));
  std::printf("BENCH %s %.3f\n", figure, median(cpuRatio));
  std::fflush(stdout);
  return !viaRelay.failed() && !viaLocal.failed();
}

bool measureThroughput() {
  bool good = measureAgainstLightNodes();
  good = measureAgainstDanted() && good;
  good = measureShadowsocksCost("chacha20-ietf-poly1305", "relay_ss_cpu_vs_sslocal_chacha20", kChachaPid) && good;
  good = measureShadowsocksCost("aes-256-gcm", "relay_ss_cpu_vs_sslocal_aes256gcm", kAesPid) && good;
  return good;
}

// ---- connection rate ----

struct Rate {
  Clock::time_point until;
  std::int64_t done = 0;
  std::int64_t failed = 0;
};

// A request head of exactly the sniff's 4 KiB (a long cookie). The relay dials as soon as any head
// reaches its blank line; the size stays so that the figure compares with earlier runs.
std::string paddedRequest(std::uint16_t farPort) {
  std::string head = bench::FirstFlight(farPort);
  const std::string cookie = "Cookie: c=";
  head.insert(head.size() - 2, cookie + std::string(dataplane::kSniffPeekLimit - head.size() - cookie.size() - 2, 'c') +
                                   "\r\n");
  return head;
}

// Connects, sends one request, reads the answer in full and closes (see resetClose); again and
// again until the window ends. The client closes first, as an HTTP client does once it has the
// whole answer.
asio::awaitable<void> requester(Rate& rate, const nfapi::HandlerTable& table, std::string request) {
  while (Clock::now() < rate.until) {
    std::optional<tcp::socket> socket = co_await bench::ConnectRelayed(table, kSocksPid);
    bool good = false;
    if (socket) {
      auto [writeError, written] = co_await asio::async_write(*socket, asio::buffer(request), kNoThrow);
      std::string answer(bench::kReply.size(), '\0');
      auto [readError, read] = co_await asio::async_read(*socket, asio::buffer(answer), kNoThrow);
      good = !writeError && !readError && answer == bench::kReply;
      resetClose(*socket);
    }
    if (Clock::now() < rate.until) ++(good ? rate.done : rate.failed);
  }
}

bool measureConnectionRate() {
  PeerProcess replies = bench::StartServer("reply");
  PeerProcess socks = test::StartMicrosocks();
  RuntimeHarness relay;
  const int relayTid = startRelay(relay, {socksRoute(kSocksPid, "1", socks.port())});
  asio::io_context io(1);
  Rate rate;
  rate.until = Clock::now() + kRateLength;
  const double socksCpuBefore = bench::ProcessCpuSeconds(socks.pid());
  const double relayCpuBefore = relayTid > 0 ? bench::ThreadCpuSeconds(relayTid) : 0.0;
  for (int worker = 0; worker < kRateWorkers; ++worker) {
    asio::co_spawn(io, requester(rate, *relay.table, paddedRequest(replies.port())), asio::detached);
  }
  io.run_for(kRateLength + std::chrono::seconds(5));
  const double window = seconds(kRateLength);
  const double socksBusy = (bench::ProcessCpuSeconds(socks.pid()) - socksCpuBefore) / window;
  const double relayBusy = relayTid > 0 ? (bench::ThreadCpuSeconds(relayTid) - relayCpuBefore) / window : 0.0;
  std::printf("# connection rate: %lld answered, %lld failed in %.0f s with %d clients at once; relay thread %.0f%% "
              "busy, microsocks %.0f%% of a core\n",
              static_cast<long long>(rate.done), static_cast<long long>(rate.failed), window, kRateWorkers,
              100.0 * relayBusy, 100.0 * socksBusy);
  std::printf("BENCH relay_conn_per_s %.0f\n", static_cast<double>(rate.done) / seconds(kRateLength));
  std::fflush(stdout);
  return rate.failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && argv[1] == bench::kServeFlag) {
    return bench::ServeMain(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3])));
  }
  for (const char* peer : {kMicrosocks, kSsServer, kSsTunnel, kSsLocal, bench::kDanted}) {
    if (!PeerProcess::Available(peer)) {
      std::printf("# %s missing: skipping the relay benchmarks\n", peer);
      return 0;
    }
  }
  // The 5,000 client ends and the relay's two sockets per connection all live in this process.
  if (bench::RaiseDescriptorLimit() < 3 * kSoakConns + 1000) {
    std::printf("# descriptor limit too low for %d relayed connections\n", kSoakConns);
    return 1;
  }
  // Parts named on the command line ("memory", "throughput", "rate") run alone; none named, all run.
  const std::vector<std::string_view> only(argv + 1, argv + argc);
  const auto wanted = [&only](std::string_view part) {
    return only.empty() || std::find(only.begin(), only.end(), part) != only.end();
  };
  bool good = true;
  // The soak runs first, so its baseline is not padded by heap the other parts freed.
  if (wanted("memory")) good = measureMemory() && good;
  if (wanted("throughput")) good = measureThroughput() && good;
  if (wanted("rate")) good = measureConnectionRate() && good;
  return good ? 0 : 1;
}
