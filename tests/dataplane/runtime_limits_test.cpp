// The relay runtime against clients and nodes that misbehave: each connection ends within the
// relay's limits and leaves no task or descriptor behind. Linux only: the descriptors are counted
// in /proc/self/fd.
#include "dataplane/runtime.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "dataplane/runtime_harness.hpp"
#include "dataplane/runtime_probes.hpp"
#include "support/no_throw.hpp"
#include "support/stub_socks_node.hpp"

namespace talvex::dataplane {
namespace {

using asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::seconds;
using talvex::test::HoldSilent;
using talvex::test::StubSocksNode;
using test::Clock;
using test::OpenDescriptorCount;
using test::ReadToEnd;
using test::RuntimeHarness;
using test::TrafficLine;
using test::WaitUntil;

constexpr std::int32_t kPid = 42;
// A public address nobody dials: the stub nodes only record it.
const std::vector<std::uint8_t> kRecordedIP = {93, 184, 216, 34};
constexpr std::uint16_t kRecordedPort = 443;
using talvex::test::kNoThrow;

void startThrough(RuntimeHarness& h, std::uint16_t nodePort, bool remoteDNS) {
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {test::Assign(kPid, "1")};
  const std::vector<contracts::NodeRecord> nodes = {test::MakeNode({.id = "1", .host = "127.0.0.1", .port = nodePort})};
  h.runtime.UpdatePolicy(assignments, nodes, {}, remoteDNS);
}

// The relays have ended (the accept and traffic loops remain) and every descriptor opened since
// `descriptors` was counted is closed again.
void expectNothingLeft(RuntimeHarness& h, int descriptors) {
  EXPECT_TRUE(WaitUntil([&] { return h.runtime.runningTasks() == 2; }, seconds(3)))
      << h.runtime.runningTasks() << " tasks";
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors; }, seconds(3)))
      << OpenDescriptorCount() << " descriptors open, " << descriptors << " before";
}

TEST(RuntimeLimits, SilentClientIsDialledWithTheRecordedAddressAfterTheSniffWait) {
  StubSocksNode node(HoldSilent);
  RuntimeHarness h;
  startThrough(h, node.port(), true);
  const int descriptors = OpenDescriptorCount();
  Clock::time_point closed;
  {
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    const Clock::time_point connected = Clock::now();
    const std::vector<std::string> targets = node.WaitTargets(1, seconds(3));
    EXPECT_GE(Clock::now() - connected, milliseconds(250)) << "the relay waited for a first flight";
    ASSERT_EQ(targets, std::vector<std::string>{"93.184.216.34:443"}) << "no name came, so the recorded address";
    client.close();
    closed = Clock::now();
  }
  ASSERT_TRUE(WaitUntil([&] { return h.runtime.runningTasks() == 2; }, seconds(4)));
  EXPECT_LT(Clock::now() - closed, milliseconds(2800)) << "the silent node is cut 2 s after the client ended";
  expectNothingLeft(h, descriptors);
  std::optional<TrafficLine> line = h.WaitTraffic(kPid, [](const TrafficLine& l) { return l.established; });
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->sent, 0);
  EXPECT_EQ(line->received, 0);
  EXPECT_EQ(line->lastError, "");
}

// The one slow case: the dial's handshake deadline is ten seconds and is waited out in full.
TEST(RuntimeLimits, NodeThatNeverAnswersIsGivenUpAtTheHandshakeDeadline) {
  StubSocksNode node;  // accepts, never answers
  RuntimeHarness h;
  startThrough(h, node.port(), false);
  const int descriptors = OpenDescriptorCount();
  {
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    asio::write(client, asio::buffer(std::string("hello")));
    const Clock::time_point start = Clock::now();
    const test::ReadToEndResult read = ReadToEnd(client.native_handle(), seconds(13));
    ASSERT_TRUE(read.ended) << "the client connection is closed";
    EXPECT_EQ(read.data, "");
    EXPECT_GE(read.endedAt - start, milliseconds(9500));
    EXPECT_LT(read.endedAt - start, milliseconds(11500));
  }
  expectNothingLeft(h, descriptors);
  EXPECT_EQ(node.Accepted(), 1);
  std::optional<TrafficLine> line = h.WaitTraffic(kPid, [](const TrafficLine& l) { return !l.lastError.empty(); });
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->lastError, "SOCKS5 协商无应答: i/o timeout");
  EXPECT_FALSE(line->established);
  EXPECT_EQ(line->sent, 0);
}

// Reads the four-byte request, answers five bytes, lets them arrive and resets the connection.
asio::awaitable<void> answerThenReset(tcp::socket& socket) {
  std::array<char, 4> request{};
  co_await asio::async_read(socket, asio::buffer(request), kNoThrow);
  co_await asio::async_write(socket, asio::buffer(std::string_view("pong!")), kNoThrow);
  asio::steady_timer pause(socket.get_executor(), milliseconds(100));
  co_await pause.async_wait(kNoThrow);
  asio::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

TEST(RuntimeLimits, NodeResettingMidStreamClosesTheClientAndKeepsTheCounts) {
  StubSocksNode node(answerThenReset);
  RuntimeHarness h;
  startThrough(h, node.port(), false);
  const int descriptors = OpenDescriptorCount();
  {
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    asio::write(client, asio::buffer(std::string("ping")));
    const test::ReadToEndResult read = ReadToEnd(client.native_handle(), seconds(5));
    EXPECT_EQ(read.data, "pong!");
    ASSERT_TRUE(read.ended) << "the client connection is closed";
    // 100 ms until the reset, then at most the 2 s the other direction is given.
    EXPECT_LT(read.endedAt - read.firstByteAt, milliseconds(2800));
  }
  expectNothingLeft(h, descriptors);
  std::optional<TrafficLine> line =
      h.WaitTraffic(kPid, [](const TrafficLine& l) { return l.sent == 4 && l.received == 5; });
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->established);
  EXPECT_EQ(line->sent, 4);
  EXPECT_EQ(line->received, 5);
  EXPECT_EQ(line->lastError, "") << "a node that goes away mid-stream is no failure of the dial";
}

// Reads the four-byte request, answers five bytes and ends the connection cleanly.
asio::awaitable<void> answerThenEnd(tcp::socket& socket) {
  std::array<char, 4> request{};
  co_await asio::async_read(socket, asio::buffer(request), kNoThrow);
  co_await asio::async_write(socket, asio::buffer(std::string_view("pong!")), kNoThrow);
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// The client's end arrives while the sniff still waits for more, so the sniff is what reads it:
// the copy towards the node must see that end too, or the connection lingers until the 2 s cut.
// "GET " keeps the sniff waiting, as a request head before its blank line does.
TEST(RuntimeLimits, ClientEndingDuringTheSniffEndsWithTheNodesAnswer) {
  StubSocksNode node(answerThenEnd);
  RuntimeHarness h;
  startThrough(h, node.port(), true);
  const int descriptors = OpenDescriptorCount();
  {
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    asio::write(client, asio::buffer(std::string("GET ")));
    std::this_thread::sleep_for(milliseconds(30));
    client.shutdown(tcp::socket::shutdown_send);
    const test::ReadToEndResult read = ReadToEnd(client.native_handle(), seconds(5));
    EXPECT_EQ(read.data, "pong!");
    ASSERT_TRUE(read.ended) << "the client connection is closed";
    EXPECT_LT(read.endedAt - read.firstByteAt, milliseconds(1000)) << "both directions had ended";
  }
  expectNothingLeft(h, descriptors);
  std::optional<TrafficLine> line =
      h.WaitTraffic(kPid, [](const TrafficLine& l) { return l.sent == 4 && l.received == 5; });
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->lastError, "");
}

struct FirstFlightCase {
  const char* name;
  std::string flight;
  std::string target;  // what the node is asked for
  bool waits;          // whether the relay still waits out the sniff before dialling
};

// The relay dials as soon as more bytes could not change the sniffed target, and otherwise waits as
// long as it always did; the target is the same either way.
TEST(RuntimeSniff, DialsOnceTheFirstFlightSettlesTheTargetAndWaitsOtherwise) {
  const FirstFlightCase cases[] = {
      {"HeadUpToItsBlankLine", "GET / HTTP/1.1\r\nHost: a.test:8080\r\n\r\n", "a.test:8080", false},
      {"HeadBeforeItsBlankLine", "GET / HTTP/1.1\r\nHost: a.test:8080\r\n", "a.test:8080", true},
      {"NeitherTlsNorHttp", "SSH-2.0-x\r\n", "93.184.216.34:443", false},
      {"MethodNotYetWhole", "GE", "93.184.216.34:443", true},
  };
  for (const FirstFlightCase& c : cases) {
    SCOPED_TRACE(c.name);
    StubSocksNode node(HoldSilent);
    RuntimeHarness h;
    startThrough(h, node.port(), true);
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    const Clock::time_point sent = Clock::now();
    asio::write(client, asio::buffer(c.flight));
    const std::vector<std::string> targets = node.WaitTargets(1, seconds(3));
    const Clock::duration took = Clock::now() - sent;
    EXPECT_EQ(targets, std::vector<std::string>{c.target});
    if (c.waits) {
      EXPECT_GE(took, milliseconds(250)) << "the relay waited for more of the first flight";
    } else {
      EXPECT_LT(took, milliseconds(200)) << "the relay dialled without the sniff wait";
    }
  }
}

TEST(RuntimeClose, ReturnsAfterItsWaitWhenARelayCannotEndAndTheRuntimeFreesItLater) {
  StubSocksNode node;  // the relay sits in the node's handshake, which Close does not cut short
  const int descriptors = OpenDescriptorCount();
  {
    RuntimeHarness h;
    startThrough(h, node.port(), false);
    asio::io_context io;
    tcp::socket client = h.Connect(io, kPid, kRecordedIP, kRecordedPort);
    ASSERT_TRUE(WaitUntil([&] { return node.Accepted() == 1; }, seconds(3)));

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(h.runtime.Close().ok());
    EXPECT_LT(Clock::now() - start, milliseconds(3500));
    EXPECT_EQ(h.runtime.runningTasks(), 1) << "the relay is still ending";
    const auto health = h.Health();
    ASSERT_FALSE(health.empty());
    EXPECT_EQ(health.back(), std::make_pair(false, std::string("数据面已停止。")));
    EXPECT_TRUE(ReadToEnd(client.native_handle(), milliseconds(500)).ended) << "Close closed the client at once";
  }
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors; }, seconds(3)))
      << "destroying the runtime frees what the relay held: " << OpenDescriptorCount() << " descriptors, "
      << descriptors << " before";
}

}  // namespace
}  // namespace talvex::dataplane
