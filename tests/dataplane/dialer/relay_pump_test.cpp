// The two copy directions of a relayed connection over real loopback sockets.
#include "dataplane/dialer/relay_pump.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "contracts/net/tcp_stream.hpp"
#include "support/run_coro.hpp"

namespace talvex::dataplane {
namespace {

using asio::ip::tcp;
using contracts::TcpStream;
using Clock = std::chrono::steady_clock;

// Two ends of one loopback TCP connection. The relay gets relaySide, and the test plays the far
// party through peerSide.
struct Pair {
  std::unique_ptr<TcpStream> relaySide;  // the relay's end
  std::unique_ptr<TcpStream> peerSide;   // the application's or the node's end
};

// Listens on port 0 so the system picks a free port, then connects and accepts. Connecting first
// works because the listen backlog holds the pending connection. The acceptor closes when it goes
// out of scope, leaving only the connected pair.
asio::awaitable<Pair> loopbackPair() {
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket peerSide(executor);
  co_await peerSide.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
  tcp::socket relaySide = co_await acceptor.async_accept(asio::use_awaitable);
  co_return Pair{std::make_unique<TcpStream>(std::move(relaySide)), std::make_unique<TcpStream>(std::move(peerSide))};
}

std::span<const std::byte> bytesOf(const std::string& text) { return std::as_bytes(std::span(text)); }

// The client sends three bytes and half-closes while the node stays silent. The relay must end by
// itself about two seconds later, with 3 counted as sent, 0 as received, and the client's
// connection closed.
TEST(RelayBothWays, ClientHalfCloseCutsASilentNodeAfterTwoSeconds) {
  std::atomic<std::int64_t> sent{0};
  std::atomic<std::int64_t> received{0};
  Clock::duration took{};
  bool clientSawEnd = false;
  talvex::test::RunCoro([&]() -> asio::awaitable<void> {
    Pair client = co_await loopbackPair();
    Pair node = co_await loopbackPair();
    const std::string request = "req";
    co_await client.peerSide->Write(bytesOf(request));
    // Sends end-of-stream toward the relay while the client side can still read.
    client.peerSide->ShutdownWrite();
    const Clock::time_point start = Clock::now();
    co_await relayBothWays(*client.relaySide, *node.relaySide, sent, received);
    took = Clock::now() - start;
    std::byte buffer[16];
    contracts::IoResult after = co_await client.peerSide->ReadSome(buffer);
    // A failed read that delivered no bytes means the relay closed its end of the client
    // connection.
    clientSawEnd = !after.ok() && after.count == 0;
  });
  EXPECT_EQ(sent.load(), 3);
  EXPECT_EQ(received.load(), 0) << "the node never answered";
  // The lower bound sits a little under two seconds and the upper bound is wide, to allow for
  // timer slack on a loaded machine.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  EXPECT_TRUE(clientSawEnd) << "both connections are closed at the cut";
}

// When both parties send and then half-close, each direction stops at its end-of-stream and the
// relay returns well before the two-second cut, counting 5 bytes up and 6 down.
TEST(RelayBothWays, BothDirectionsEndingEndsAtOnceWithBothCounts) {
  std::atomic<std::int64_t> sent{0};
  std::atomic<std::int64_t> received{0};
  Clock::duration took{};
  talvex::test::RunCoro([&]() -> asio::awaitable<void> {
    Pair client = co_await loopbackPair();
    Pair node = co_await loopbackPair();
    co_await client.peerSide->Write(bytesOf("hello"));
    co_await node.peerSide->Write(bytesOf("world!"));
    client.peerSide->ShutdownWrite();
    node.peerSide->ShutdownWrite();
    const Clock::time_point start = Clock::now();
    co_await relayBothWays(*client.relaySide, *node.relaySide, sent, received);
    took = Clock::now() - start;
  });
  EXPECT_EQ(sent.load(), 5);
  EXPECT_EQ(received.load(), 6);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// With no done predicate, peekFirstFlight waits out its sniff wait (at least 250 ms here) and
// returns the 3 bytes that arrived, far fewer than the 4096 limit.
TEST(PeekFirstFlight, GivesUpAfterTheSniffWaitWithWhatCame) {
  std::vector<std::byte> peeked;
  Clock::duration took{};
  talvex::test::RunCoro([&]() -> asio::awaitable<void> {
    Pair client = co_await loopbackPair();
    co_await client.peerSide->Write(bytesOf("GET"));
    const Clock::time_point start = Clock::now();
    peeked = co_await peekFirstFlight(*client.relaySide, 4096);
    took = Clock::now() - start;
  });
  EXPECT_EQ(peeked.size(), 3u);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

// The predicate sees every byte read so far. It holds on "hello.", whose 6 bytes have '.' at index
// 5, and at that read the peek returns without waiting.
TEST(PeekFirstFlight, EndsAtTheReadAfterWhichDoneHolds) {
  std::vector<std::byte> peeked;
  std::vector<std::size_t> asked;
  Clock::duration took{};
  talvex::test::RunCoro([&]() -> asio::awaitable<void> {
    Pair client = co_await loopbackPair();
    co_await client.peerSide->Write(bytesOf("hello."));
    const Clock::time_point start = Clock::now();
    peeked = co_await peekFirstFlight(*client.relaySide, 4096, [&](std::span<const std::byte> so_far) {
      asked.push_back(so_far.size());
      return so_far.size() >= 6 && static_cast<char>(so_far[5]) == '.';
    });
    took = Clock::now() - start;
  });
  EXPECT_EQ(peeked.size(), 6u);
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 6u) << "asked of everything read so far";
  EXPECT_LT(took, std::chrono::milliseconds(200)) << "no sniff wait once done holds";
}

// A predicate that never holds leaves the timed wait as the only way out, so the timing matches
// the case with no predicate.
TEST(PeekFirstFlight, KeepsWaitingWhileDoneDoesNotHold) {
  std::vector<std::byte> peeked;
  Clock::duration took{};
  talvex::test::RunCoro([&]() -> asio::awaitable<void> {
    Pair client = co_await loopbackPair();
    co_await client.peerSide->Write(bytesOf("hello"));
    const Clock::time_point start = Clock::now();
    peeked = co_await peekFirstFlight(*client.relaySide, 4096, [](std::span<const std::byte>) { return false; });
    took = Clock::now() - start;
  });
  EXPECT_EQ(peeked.size(), 5u);
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace talvex::dataplane
