// The gateway's TCP relay against real kernels and real nodes: a guest namespace behind the TUN
// diverter, the gateway on 192.168.170.1, nodes on the host namespace's loopback and an echo server
// on the outside address 203.0.113.10:80 (linux only).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "contracts/net/tcp_stream.hpp"
#include "dataplane/dialer/upstream.hpp"
#include "gateway_netns_fixture.hpp"
#include "gateway_log.hpp"
#include "scripted_host.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/stream_checksum.hpp"
#include "support/stub_socks_node.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using test::GuestNamespace;
using test::TunDiverter;
using testing::ScriptedHost;

constexpr std::uint16_t kOutsidePort = 80;
// 16 << 20 = 16,777,216 bytes, sent each way in the real-node test.
constexpr std::size_t kBulkBytes = 16u << 20;
// A completion token yielding (error, value) tuples instead of throwing.
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Sends every byte back on the same connection until its peer closes; on 203.0.113.10:80 of the host
// namespace. Each connection reads on one thread and writes on another, the bytes between them
// queued without bound: a node that writes with blocking calls on one thread (microsocks) would
// deadlock against an echo whose reads wait on its writes.
class OutsideEcho {
 public:
  // Listens on the outside address in the host namespace. On failure it records a test failure and
  // returns without starting the acceptor thread, so the destructor's join is skipped.
  OutsideEcho() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in at = test::netns_sockets::Endpoint(TunDiverter::kOutsideAddress, kOutsidePort);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 64) != 0) {
      ADD_FAILURE() << "the echo server's listener: " << std::strerror(errno);
      return;
    }
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  // Teardown order: join the acceptor so no new sessions start, then shut down open connections so
  // their blocked recv calls return, then join the sessions, then close the listener.
  ~OutsideEcho() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
      const std::lock_guard lock(mu_);
      for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : served_) t.join();
    ::close(listener_);
  }
  // Connections served and not yet closed.
  std::size_t Open() const {
    const std::lock_guard lock(mu_);
    return open_.size();
  }

 private:
  // A per-connection queue between the reader and writer threads: chunks in arrival order, plus a
  // flag set once the reader stops.
  struct pipe {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<std::vector<char>> chunks;
    bool ended = false;
  };

  void acceptAll() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      // Polling with a 20ms timeout rechecks stop_ regularly, so accept4 is reached only when a
      // connection is pending.
      if (::poll(&wait, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        const std::lock_guard lock(mu_);
        open_.insert(fd);
      }
      // Only this thread appends to served_, and the destructor joins it before reading served_,
      // so no lock is needed.
      served_.emplace_back([this, fd] { echo(fd); });
    }
  }
  void echo(int fd) {
    pipe queued;
    // The writer returns only once the queue is ended and empty, so every chunk read before the
    // end is sent.
    std::thread writer([&] {
      for (;;) {
        std::unique_lock lock(queued.mu);
        queued.changed.wait(lock, [&] { return queued.ended || !queued.chunks.empty(); });
        if (queued.chunks.empty()) return;
        std::vector<char> chunk = std::move(queued.chunks.front());
        queued.chunks.pop_front();
        lock.unlock();
        // A short or failed send shuts the socket both ways, so the reader's recv returns and the
        // session ends.
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) {
          ::shutdown(fd, SHUT_RDWR);
          return;
        }
      }
    });
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      // Zero (peer closed) or an error ends reading.
      if (got <= 0) break;
      const std::lock_guard lock(queued.mu);
      queued.chunks.emplace_back(buffer.begin(), buffer.begin() + got);
      queued.changed.notify_one();
    }
    {
      const std::lock_guard lock(queued.mu);
      queued.ended = true;
      queued.changed.notify_one();
    }
    writer.join();
    // The descriptor leaves open_ under the lock before close, so the destructor never shuts down
    // a descriptor this session has already closed.
    const std::lock_guard lock(mu_);
    open_.erase(fd);
    ::close(fd);
  }

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> served_;  // joined by the destructor only
  mutable std::mutex mu_;
  std::set<int> open_;
};

// Checksums of the bytes sent and received, and the count received. Equal sums with received equal
// to the requested size mean the echo came back intact.
struct RoundTrip {
  std::uint64_t sentSum = 0;
  std::uint64_t receivedSum = 0;
  std::size_t received = 0;
};

// On a guest socket: sends `bytes` of varied data while reading their echo, then closes.
RoundTrip fullDuplex(int fd, std::size_t bytes) {
  RoundTrip out;
  // A separate sender thread lets reading run concurrently, so the echoed bytes are drained while
  // sending continues.
  std::thread sender([&] {
    test::StreamChecksum sum;
    std::vector<std::byte> chunk(60000);
    // An xorshift generator gives varied bytes that repeat from run to run; the constant is only
    // its seed.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = std::min(left, chunk.size());
      for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        chunk[i] = static_cast<std::byte>(x);
      }
      // A short or failed send stops sending; sentSum covers only chunks sent in full.
      if (::send(fd, chunk.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
      sum.Update(std::span(chunk).first(n));
      left -= n;
    }
    out.sentSum = sum.value();
  });
  test::StreamChecksum sum;
  std::vector<std::byte> buffer(64 * 1024);
  // Reads until every expected byte is back or the stream ends. The socket is closed only after
  // the sender joins.
  while (out.received < bytes) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    sum.Update(std::span(buffer).first(static_cast<std::size_t>(got)));
    out.received += static_cast<std::size_t>(got);
  }
  sender.join();
  out.receivedSum = sum.value();
  ::close(fd);
  return out;
}

// A node session that sends back what it reads.
asio::awaitable<void> echoSession(asio::ip::tcp::socket& socket) {
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    auto [readError, n] = co_await socket.async_read_some(asio::buffer(buffer), kAsTuple);
    if (readError) break;
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), kAsTuple);
    if (writeError) break;
  }
  asio::error_code ignored;
  // The socket is closed explicitly once either direction fails.
  socket.close(ignored);
}

// A node session that resets the connection once the first bytes have come.
asio::awaitable<void> resetSession(asio::ip::tcp::socket& socket) {
  std::vector<char> buffer(4096);
  // Any outcome of the first read, data or error, leads to the reset.
  co_await socket.async_read_some(asio::buffer(buffer), kAsTuple);
  asio::error_code ignored;
  // Linger on with a zero timeout makes close send an RST instead of a FIN.
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

using DialResult = contracts::Result<std::unique_ptr<contracts::ByteStream>>;

// The dialer with a short limit, so a silent node fails in a test's time.
NodeDial shortDial(std::chrono::milliseconds limit) {
  // Each dial wraps a plain DialTcp to the node's host and port in a NodeConnector and passes it
  // to dialUpstream with the short limit.
  return [limit](dataplane::NodeConfig node, std::string host, int port) {
    dataplane::NodeConnector tcp = [](const dataplane::NodeConfig& to,
                                      contracts::ByteStream::Deadline deadline) -> asio::awaitable<DialResult> {
      const auto executor = co_await asio::this_coro::executor;
      contracts::Result<std::unique_ptr<contracts::TcpStream>> dialed =
          co_await contracts::DialTcp(executor, to.Host, static_cast<std::uint16_t>(to.Port), deadline);
      if (!dialed) co_return dialed.error();
      co_return std::unique_ptr<contracts::ByteStream>(std::move(dialed).value());
    };
    return dataplane::dialUpstream(std::move(node), std::move(host), port, std::move(tcp), limit);
  };
}

// Dials for real, except that every dial of the node on `failPort` fails at once; counts the dials.
struct ScriptedDial {
  // calls counts every dial, refused ones included. failPort 0 refuses nothing, since no node here
  // listens on port 0.
  std::atomic<int> calls{0};
  std::atomic<int> failPort{0};

  NodeDial dial() {
    return [this](dataplane::NodeConfig node, std::string host, int port) -> asio::awaitable<DialResult> {
      ++calls;
      // A refused dial returns the error at once without touching the network.
      if (node.Port == failPort.load()) co_return contracts::Error("连接节点失败: scripted refusal");
      co_return co_await dataplane::DialNode(std::move(node), std::move(host), port);
    };
  }
};

class GatewayNetnsRelay : public testing::GatewayNetnsFixture {
 protected:
  bool tasksEnded() const override {
    return eventually([&] { return gateway_->RelayTasksForTest() == 0; });
  }

  // The dial is stored as options.dialNode; the default is an empty NodeDial.
  void start(const dataplane::NodeConfig& node, NodeDial dial = {}) {
    GatewayOptions options = netnsOptions();
    options.dialNode = std::move(dial);
    gateway_ = Gateway::New(std::move(options));
    const contracts::Status started = gateway_->Start(TunDiverter::kGatewayAddress, TunDiverter::kSubnet,
                                                      {Route{TunDiverter::kGuestAddress, node}},
                                                      tun_->HostInterfaceIndex(), logger(), false);
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  // The guest's connection to address:port, or -1.
  int guestConnect(const std::string& address = TunDiverter::kOutsideAddress, std::uint16_t port = kOutsidePort) const {
    // Connect runs inside the guest namespace with a 5s limit and yields -1 on failure.
    int fd = -1;
    guest_->Run([&] { fd = test::netns_sockets::Connect(address, port, 5s); });
    return fd;
  }

  // A guest connection that the gateway closes without relaying: the guest reads the end at once.
  bool guestClosedAtOnce() const {
    const int fd = guestConnect();
    if (fd < 0) return false;
    // An empty read of one byte means the gateway ended the connection before relaying anything.
    const std::string got = test::netns_sockets::ReceiveUpTo(fd, 1);
    ::close(fd);
    return got.empty();
  }

  // Sends `text` and reads its echo.
  static std::string echoed(int fd, const std::string& text) {
    // An empty string on a failed send, never equal to a non-empty text.
    if (!test::netns_sockets::SendAll(fd, text)) return "";
    return test::netns_sockets::ReceiveUpTo(fd, text.size());
  }

  bool relayEnded() const {
    // The relay has ended when both the gateway's relay tasks and the guest's open connection
    // count are zero.
    return eventually([&] { return gateway_->RelayTasksForTest() == 0 && guestStat().Conns == 0; });
  }

};

// Real nodes: microsocks with and without a login, ss-server with two AEAD methods.
struct RealNodeCase {
  const char* name;
  const char* program;
  std::string username;
  std::string password;
  // The SOCKS5 login for microsocks, or the ss-server password; method selects shadowsocks when
  // set.
  std::string method;  // empty: SOCKS5
};

class GatewayNetnsRealNode : public GatewayNetnsRelay, public ::testing::WithParamInterface<RealNodeCase> {};

TEST_P(GatewayNetnsRealNode, SixteenMebibytesGoBothWaysAndAreCountedForTheVM) {
  const RealNodeCase& c = GetParam();
  TALVEX_REQUIRE_PEER(c.program);
  // An empty method starts microsocks, with login arguments only when a username is given.
  // Otherwise ss-server runs with the case's method and password.
  test::PeerProcess peer = c.method.empty()
                               ? test::StartMicrosocks(c.username.empty()
                                                           ? std::vector<std::string>{}
                                                           : test::MicrosocksLogin(c.username, c.password))
                               : test::StartSsServer(c.method, c.password);
  dataplane::NodeConfig node = testing::loopbackNode(peer.port());
  node.Username = c.username;
  node.Password = c.password;
  node.Method = c.method;
  // Protocol is set only for shadowsocks.
  node.Protocol = c.method.empty() ? "" : "shadowsocks";
  OutsideEcho echo;
  start(node);

  const int fd = guestConnect();
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const RoundTrip moved = fullDuplex(fd, kBulkBytes);
  EXPECT_EQ(moved.received, kBulkBytes);
  EXPECT_EQ(moved.receivedSum, moved.sentSum) << "the echo differs from what was sent";

  EXPECT_TRUE(relayEnded());
  const auto bytes = static_cast<std::int64_t>(kBulkBytes);
  // Stat is {up, down, open connections}: exactly 16 MiB each way counted for the VM, and no
  // connection left open.
  EXPECT_EQ(guestStat(), (Stat{bytes, bytes, 0}));
  EXPECT_EQ(gateway_->diag.nodeUp.load(), bytes);
  EXPECT_EQ(gateway_->diag.nodeDown.load(), bytes);
  EXPECT_EQ(gateway_->diag.tcpAccepted.load(), 1);
  EXPECT_EQ(gateway_->diag.upstreamOK.load(), 1);
  EXPECT_EQ(gateway_->diag.upstreamFail.load(), 0);
  // The node's outside connection must close too, once the guest's has.
  EXPECT_TRUE(eventually([&] { return echo.Open() == 0; })) << "the node's connection outside stayed open";
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, GatewayNetnsRealNode,
    ::testing::Values(RealNodeCase{"MicrosocksOpen", test::kMicrosocks, "", "", ""},
                      RealNodeCase{"MicrosocksWithPassword", test::kMicrosocks, "alice", "s3cret", ""},
                      RealNodeCase{"SsAes128Gcm", test::kSsServer, "", "pw-aes", "aes-128-gcm"},
                      RealNodeCase{"SsChacha20", test::kSsServer, "", "pw-chacha", "chacha20-ietf-poly1305"}),
    [](const ::testing::TestParamInfo<RealNodeCase>& info) { return std::string(info.param.name); });

TEST_F(GatewayNetnsRelay, TheNodeIsAskedForTheGuestsRequestedDestinationAndTheVMCountsOneOpenRelay) {
  test::StubSocksNode node(echoSession);
  start(testing::loopbackNode(node.port()));
  const int fd = guestConnect();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(echoed(fd, "ping"), "ping");
  // The node is asked for the guest's original destination on port 80.
  EXPECT_EQ(node.WaitTargets(1, 2s), std::vector<std::string>{"203.0.113.10:80"});
  // The echo can reach the guest before the copy that wrote it has counted it.
  eventually([&] { return guestStat() == Stat{4, 4, 1}; });
  EXPECT_EQ(guestStat(), (Stat{4, 4, 1}));
  ::close(fd);
  EXPECT_TRUE(relayEnded());
}

TEST_F(GatewayNetnsRelay, ARelayIdlePastThreeDialLimitsStillMovesData) {
  test::StubSocksNode node(echoSession);
  // Dials are limited to 200ms. Waiting 700ms, more than three limits, before sending again checks
  // that the limit covers only the dial.
  start(testing::loopbackNode(node.port()), shortDial(200ms));
  const int fd = guestConnect();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(echoed(fd, "a"), "a");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(echoed(fd, "bc"), "bc") << "the handshake's deadline stayed on the node connection";
  ::close(fd);
  EXPECT_TRUE(relayEnded());
}

TEST_F(GatewayNetnsRelay, AConnectionWithoutANATEntryIsClosedAndCounted) {
  test::StubSocksNode node(echoSession);
  start(testing::loopbackNode(node.port()));
  // Connecting straight to the relay's listen port bypasses the NAT path, so no entry exists for
  // this connection.
  const int port = gateway_->ListenPortsForTest().first;
  const int fd = guestConnect(TunDiverter::kGatewayAddress, static_cast<std::uint16_t>(port));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(test::netns_sockets::ReceiveUpTo(fd, 1), "");
  ::close(fd);
  EXPECT_TRUE(eventually([&] { return gateway_->diag.tcpNatMiss.load() == 1; }));
  EXPECT_EQ(node.Accepted(), 0);
  EXPECT_EQ(gateway_->diag.upstreamOK.load() + gateway_->diag.upstreamFail.load(), 0);
}

TEST_F(GatewayNetnsRelay, EightFailedDialsOpenTheBreakerOfThatNodeOnly) {
  ScriptedDial dial;
  const dataplane::NodeConfig dead = testing::loopbackNode(9);
  // Every dial of this node is refused by the script.
  dial.failPort = dead.Port;
  start(dead, dial.dial());
  // Each of the first eight connections fails its dial and is closed at once.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(guestClosedAtOnce()) << "connection " << i;
  EXPECT_TRUE(eventually([&] { return countLines("经节点失败：") == 8; }));
  EXPECT_EQ(countLines("经节点连续失败 8 次，熔断 15s（冷却后自动重试）"), 1);
  EXPECT_EQ(countLines("虚拟机 192.168.170.5 → 203.0.113.10:80 经节点失败：连接节点失败: scripted refusal"),
            8);

  // A ninth connection is refused by the open breaker without dialing: upstreamFail reaches 9,
  // calls stays 8 and no ninth failure line is logged.
  EXPECT_TRUE(guestClosedAtOnce());
  EXPECT_TRUE(eventually([&] { return gateway_->diag.upstreamFail.load() == 9; }));
  EXPECT_EQ(dial.calls.load(), 8) << "the open breaker dialed";
  EXPECT_EQ(countLines("经节点失败："), 8) << "a refusal of the breaker was logged";

  // Another node's guests are not refused.
  test::StubSocksNode alive(echoSession);
  // Rerouting the guest to another node dials again despite the first node's open breaker.
  gateway_->UpdateRoutes({Route{TunDiverter::kGuestAddress, testing::loopbackNode(alive.port())}});
  const int fd = guestConnect();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(echoed(fd, "ping"), "ping");
  ::close(fd);
  EXPECT_EQ(dial.calls.load(), 9);
  EXPECT_TRUE(relayEnded());
}

TEST_F(GatewayNetnsRelay, ASuccessfulDialBetweenSevenFailuresKeepsTheBreakerClosed) {
  test::StubSocksNode node(echoSession);
  ScriptedDial dial;
  start(testing::loopbackNode(node.port()), dial.dial());
  const auto failSeven = [&] {
    dial.failPort = node.port();
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(guestClosedAtOnce());
    dial.failPort = 0;
  };
  const auto relayPing = [&] {
    const int fd = guestConnect();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(echoed(fd, "ping"), "ping");
    ::close(fd);
  };
  // Seven failures, a success, then seven more: never eight in a row, so all 16 dials happen and
  // no breaker line is logged.
  failSeven();
  relayPing();
  failSeven();
  relayPing();  // still dialed
  EXPECT_EQ(dial.calls.load(), 16);
  EXPECT_EQ(countLines("熔断"), 0);
  EXPECT_TRUE(relayEnded());
}

TEST_F(GatewayNetnsRelay, ANodeThatNeverAnswersEndsTheGuestConnectionAtTheDialLimit) {
  test::StubSocksNode silent;
  start(testing::loopbackNode(silent.port()), shortDial(300ms));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(guestClosedAtOnce());
  // The 250ms bound leaves slack below the 300ms dial limit.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
  EXPECT_TRUE(eventually([&] { return countLines("经节点失败：") == 1; }));
  EXPECT_EQ(gateway_->diag.upstreamFail.load(), 1);
  // The node accepted the TCP connection; it is the handshake that ran out of time.
  EXPECT_EQ(silent.Accepted(), 1);
  EXPECT_TRUE(relayEnded());
}

TEST_F(GatewayNetnsRelay, ANodeResettingMidStreamEndsTheRelay) {
  test::StubSocksNode node(resetSession);
  start(testing::loopbackNode(node.port()));
  const int fd = guestConnect();
  ASSERT_GE(fd, 0);
  // The node resets after reading, so the guest reads nothing back.
  EXPECT_EQ(echoed(fd, "hello"), "") << "the guest's connection outlived the node's";
  ::close(fd);
  EXPECT_TRUE(relayEnded());
  // The dial itself succeeded, and the five bytes of "hello" were counted upstream.
  EXPECT_EQ(gateway_->diag.upstreamOK.load(), 1);
  EXPECT_EQ(guestStat().UpBytes, 5);
}

TEST_F(GatewayNetnsRelay, AGuestResetEndsTheRelayAndTheNodeConnection) {
  // The node holds the connection without answering, so only the guest can end the relay.
  test::StubSocksNode node(test::HoldSilent);
  start(testing::loopbackNode(node.port()));
  const int fd = guestConnect();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(test::netns_sockets::SendAll(fd, "x"));
  EXPECT_TRUE(eventually([&] { return guestStat() == Stat{1, 0, 1}; }));
  // A zero linger makes close send an RST. The relay must then end both sides.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  EXPECT_TRUE(relayEnded());
}

}  // namespace
}  // namespace talvex::vmgw
