// The relay runtime against real nodes, over the fake driver: every connection is announced
// through the handler table the runtime gave the driver and then made from the announced port.
//   relay_kib_per_conn     5,000 relayed connections through microsocks, each echoing 32 bytes once a
//                          second for 30 s: this process's resident-set growth per connection;
//   relay_socks_vs_direct  one relayed upload through microsocks to a sink, against the same upload
//                          straight to the sink;
//   relay_ss_vs_libev      the same through ss-server (aes-128-gcm), against shadowsocks-libev's
//                          ss-tunnel in front of the same server and sink;
//   relay_conn_per_s       new relayed connections through microsocks, each one request and answer.
// The far ends (echo, reply) run as child processes; the sink runs on its own thread here. Lines
// starting with "#" give the figures behind each ratio and what bounds it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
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
#include "dataplane_bench_support.hpp"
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
using test::kSsTunnel;
constexpr const char* kSsMethod = "aes-128-gcm";

// Processes as the policy knows them: one goes through microsocks, one through ss-server.
constexpr std::int32_t kSocksPid = 4242;
constexpr std::int32_t kSsPid = 4343;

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

// Starts the runtime with kSocksPid on `socks` and, when there is one, kSsPid on `ss`; returns the
// ID of the runtime's I/O thread (the one thread Start adds), 0 when it cannot tell.
int startRelay(RuntimeHarness& relay, int socks, int ss = 0, const std::string& password = {}) {
  const std::vector<int> before = bench::ThreadIds();
  if (!relay.runtime.Start().ok()) {
    std::fprintf(stderr, "the relay did not start\n");
    std::exit(1);
  }
  std::vector<int> added;
  for (int tid : bench::ThreadIds()) {
    if (std::find(before.begin(), before.end(), tid) == before.end()) added.push_back(tid);
  }
  std::vector<contracts::AssignmentSnapshot> assignments = {Assign(kSocksPid, "1")};
  std::vector<contracts::NodeRecord> nodes = {MakeNode({.id = "1", .host = "127.0.0.1", .port = socks})};
  if (ss != 0) {
    nodes.push_back(MakeNode({.id = "2", .host = "127.0.0.1", .port = ss, .password = password,
                              .protocol = "shadowsocks", .method = kSsMethod}));
    assignments.push_back(Assign(kSsPid, "2"));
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
  startRelay(relay, socks.port());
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

// Through microsocks with the project's dialer and no relay: what microsocks itself carries.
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

// One side's uploads: the rates, and how busy the node process and the relay's thread were.
struct Side {
  const char* name;
  int nodePid = 0;   // 0: no node
  int relayTid = 0;  // 0: no relay
  std::vector<double> rates;
  double nodeCpu = 0;
  double relayCpu = 0;
  double wall = 0;

  double add(asio::awaitable<double> run) {
    const double nodeBefore = nodePid > 0 ? bench::ProcessCpuSeconds(nodePid) : 0.0;
    const double relayBefore = relayTid > 0 ? bench::ThreadCpuSeconds(relayTid) : 0.0;
    const Clock::time_point start = Clock::now();
    rates.push_back(test::RunCoro(std::move(run), std::chrono::minutes(2)));
    wall += seconds(Clock::now() - start);
    if (nodePid > 0) nodeCpu += bench::ProcessCpuSeconds(nodePid) - nodeBefore;
    if (relayTid > 0) relayCpu += bench::ThreadCpuSeconds(relayTid) - relayBefore;
    return rates.back();
  }
  void print() const {
    std::string list;
    for (double rate : rates) list += " " + std::to_string(static_cast<long>(rate / 1e6));
    std::printf("# upload %-22s median %5.0f MB/s (rounds:%s)", name, median(rates) / 1e6, list.c_str());
    if (nodePid > 0) std::printf("; node %.0f%% busy", 100.0 * nodeCpu / wall);
    if (relayTid > 0) std::printf("; relay thread %.0f%% busy", 100.0 * relayCpu / wall);
    std::printf("\n");
  }
  bool failed() const {
    return std::any_of(rates.begin(), rates.end(), [](double rate) { return rate <= 0; });
  }
};

// Rounds alternate the sides, and each ratio pairs two uploads run seconds apart, so a busy
// machine slows both alike; a figure is the median of its rounds' ratios. The "no relay" side is
// microsocks on its own (it copies 1 KiB per poll, read and write), the ceiling of any relay in
// front of it; the busy shares tell which process bounds each side.
bool measureThroughput() {
  const std::string password = "bench-" + std::to_string(std::random_device{}());
  test::SinkServer sink;
  PeerProcess socks = test::StartMicrosocks();
  PeerProcess server = test::StartSsServer(kSsMethod, password, 120);
  PeerProcess tunnel = test::StartSsTunnel(server.port(), sink.port(), kSsMethod, password, 120);
  RuntimeHarness relay;
  const int relayTid = startRelay(relay, socks.port(), server.port(), password);

  Side direct{"direct"};
  Side socksAlone{"microsocks, no relay", socks.pid()};
  Side viaSocks{"relay, microsocks", socks.pid(), relayTid};
  Side viaSs{"relay, ss-server", server.pid(), relayTid};
  Side viaTunnel{"ss-tunnel, ss-server", server.pid()};
  std::vector<double> socksRatio, socksNodeRatio, ssRatio;
  for (int round = 0; round < kUploadRounds; ++round) {
    const double plain = direct.add(uploadDirect(sink.port(), sink));
    const double nodeAlone = socksAlone.add(uploadThroughSocks(socks.port(), sink));
    const double socksRate = viaSocks.add(uploadRelayed(*relay.table, kSocksPid, sink));
    const double ours = viaSs.add(uploadRelayed(*relay.table, kSsPid, sink));
    const double theirs = viaTunnel.add(uploadDirect(tunnel.port(), sink));
    socksRatio.push_back(plain > 0 ? socksRate / plain : 0.0);
    socksNodeRatio.push_back(nodeAlone > 0 ? socksRate / nodeAlone : 0.0);
    ssRatio.push_back(theirs > 0 ? ours / theirs : 0.0);
  }
  for (const Side* side : {&direct, &socksAlone, &viaSocks, &viaSs, &viaTunnel}) side->print();
  std::printf("BENCH relay_socks_vs_direct %.3f\n", median(socksRatio));
  // What the relay costs in front of the node that bounds the figure above.
  std::printf("BENCH relay_socks_vs_node_alone %.3f\n", median(socksNodeRatio));
  std::printf("BENCH relay_ss_vs_libev %.3f\n", median(ssRatio));
  std::fflush(stdout);
  return !direct.failed() && !socksAlone.failed() && !viaSocks.failed() && !viaSs.failed() && !viaTunnel.failed();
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
  const int relayTid = startRelay(relay, socks.port());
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
  for (const char* peer : {kMicrosocks, kSsServer, kSsTunnel}) {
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
  // The soak runs first, so its baseline is not padded by heap the other parts freed.
  bool good = measureMemory();
  good = measureThroughput() && good;
  good = measureConnectionRate() && good;
  return good ? 0 : 1;
}
