// The relay runtime end to end: a connect announced through the fake driver's table reaches a
// loopback echo server through a real microsocks (with and without a password) or ss-server (each
// method), its bytes are counted for its process, and Close ends live relays at once.
#include "dataplane/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "dataplane/runtime_harness.hpp"
#include "dataplane/runtime_probes.hpp"
#include "support/echo_server.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"

namespace talvex::dataplane {
namespace {

using test::Assign;
using test::MakeNode;
using test::RuntimeHarness;
using test::TrafficLine;

using talvex::test::kMicrosocks;
using talvex::test::kSsServer;
constexpr std::int32_t kPid = 42;
// A public address nobody dials: with remote DNS on, the Host header's target (the echo server)
// goes to the node instead.
const std::vector<std::uint8_t> kRecordedIP = {93, 184, 216, 34};

// Builds a request head whose Host names the echo server, so the node dials the echo server;
// bodySize pads it with 'x' bytes. With bodySize 0 it is just the head, which the echo server
// sends back unchanged.
std::string requestFor(const talvex::test::EchoServer& echo, std::size_t bodySize = 0) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n" +
         std::string(bodySize, 'x');
}

// Starts the runtime and assigns kPid to the one node, with remote DNS on (the last argument), so
// the node is asked for the target sniffed from the Host header rather than kRecordedIP.
void startThrough(RuntimeHarness& h, contracts::NodeRecord node) {
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {Assign(kPid, node.ID)};
  const std::vector<contracts::NodeRecord> nodes = {std::move(node)};
  h.runtime.UpdatePolicy(assignments, nodes, {}, true);
}

// The traffic line that shows the whole exchange, sent and echoed.
void expectCounted(RuntimeHarness& h, std::size_t bytes) {
  const auto size = static_cast<std::int64_t>(bytes);
  // Earlier lines for the process may carry partial counts, so the wait holds out for the line
  // with the whole exchange in both directions; the checks after it repeat the conditions so that
  // a failure shows which one differs.
  std::optional<TrafficLine> line = h.WaitTraffic(kPid, [&](const TrafficLine& l) {
    return l.established && l.sent == size && l.received == size;
  });
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->established);
  EXPECT_EQ(line->sent, size);
  EXPECT_EQ(line->received, size);
  // An empty lastError means the relay reported no failure for this connection.
  EXPECT_EQ(line->lastError, "");
}

TEST(RuntimeRelayInterop, SniffedTargetIsReachedThroughMicrosocksAndCountedPerProcess) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess socks = talvex::test::StartMicrosocks();
  RuntimeHarness h;
  startThrough(h, MakeNode({.id = "1", .host = "127.0.0.1", .port = socks.port()}));
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";

  // Port 80 and kRecordedIP are only recorded, not dialled. Asking for request.size() bytes ends
  // the read as soon as the whole echo has come back.
  const std::string got = h.Exchange(kPid, kRecordedIP, 80, request, request.size());

  EXPECT_EQ(got, request) << "microsocks: " << socks.Output();
  expectCounted(h, request.size());
  EXPECT_TRUE(h.runtime.Close().ok());
}

// The name gives the instantiated test its suffix and is what PrintTo shows.
struct CredentialCase {
  const char* name;
  std::string password;
  std::string lastError;  // empty when the bytes get through
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }

class RuntimeRelayThroughCredentialedMicrosocks : public ::testing::TestWithParam<CredentialCase> {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_PEER(kMicrosocks);
  }
};

// Microsocks demands the login user/pass, and the node offers user with the case's password, so
// only the Right case gets through.
TEST_P(RuntimeRelayThroughCredentialedMicrosocks, ReachesTheTargetOnlyWithTheRightPassword) {
  const CredentialCase& c = GetParam();
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess socks = talvex::test::StartMicrosocks(talvex::test::MicrosocksLogin("user", "pass"));
  RuntimeHarness h;
  startThrough(h, MakeNode({.id = "1", .host = "127.0.0.1", .port = socks.port(), .username = "user",
                            .password = c.password}));
  const std::string request = requestFor(echo);

  const std::string got = h.Exchange(kPid, kRecordedIP, 80, request, request.size());

  if (c.lastError.empty()) {
    EXPECT_EQ(got, request) << "microsocks: " << socks.Output();
    expectCounted(h, request.size());
    return;
  }
  // With a wrong password the relay closes the client without sending anything back, so the read
  // ends empty.
  EXPECT_EQ(got, "") << "the client connection is closed";
  std::optional<TrafficLine> line = h.WaitTraffic(kPid, [](const TrafficLine& l) { return !l.lastError.empty(); });
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->lastError, c.lastError);
  EXPECT_FALSE(line->established);
  // Two tasks are the accept and traffic loops; reaching two shows the failed relay left no task
  // behind.
  EXPECT_TRUE(test::WaitUntil([&] { return h.runtime.runningTasks() == 2; }, std::chrono::seconds(2)))
      << "the relay has ended";
}

// The Wrong case expects the relay's own failure text for a refused SOCKS5 login.
INSTANTIATE_TEST_SUITE_P(Passwords, RuntimeRelayThroughCredentialedMicrosocks,
                         ::testing::Values(CredentialCase{"Right", "pass", ""},
                                           CredentialCase{"Wrong", "wrong", "SOCKS5 认证失败"}),
                         [](const ::testing::TestParamInfo<CredentialCase>& info) {
                           return std::string(info.param.name);
                         });

class RuntimeRelayThroughSsServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_PEER(kSsServer);
  }
};

// The test parameter is the Shadowsocks method that both ss-server and the node use.
TEST_P(RuntimeRelayThroughSsServer, CarriesBytesBothWaysAndCountsThemForTheProcess) {
  const std::string method = GetParam();
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess server = talvex::test::StartSsServer(method, "interop-secret");
  RuntimeHarness h;
  startThrough(h, MakeNode({.id = "2", .host = "127.0.0.1", .port = server.port(), .password = "interop-secret",
                            .protocol = "shadowsocks", .method = method}));
  // Longer than the sniff's peek and than one Shadowsocks chunk, so both show in the counts.
  const std::string request = requestFor(echo, 20000);

  const std::string got = h.Exchange(kPid, kRecordedIP, 80, request, request.size());

  // Compares with EXPECT_TRUE rather than EXPECT_EQ so that a failure prints the two sizes instead
  // of 20000-byte strings.
  EXPECT_TRUE(got == request) << got.size() << " of " << request.size() << " bytes came back\nss-server: "
                              << server.Output();
  expectCounted(h, request.size());
}

INSTANTIATE_TEST_SUITE_P(Methods, RuntimeRelayThroughSsServer,
                         ::testing::Values("aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                                           "xchacha20-ietf-poly1305"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest test names take only letters, digits and underscores, so
                           // "aes-128-gcm" becomes "aes_128_gcm".
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(RuntimeCloseInterop, ClosesLiveRelaysAtOnceAndReportsTheStop) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess socks = talvex::test::StartMicrosocks();
  RuntimeHarness h;
  startThrough(h, MakeNode({.id = "1", .host = "127.0.0.1", .port = socks.port()}));
  const std::string request = requestFor(echo);
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> clients;
  // Each connection writes its whole request before the next is made, so all three relays are open
  // at the same time.
  for (int i = 0; i < 3; ++i) {
    clients.push_back(h.Connect(io, kPid, kRecordedIP, 80));
    asio::write(clients.back(), asio::buffer(request));
  }
  for (asio::ip::tcp::socket& client : clients) {
    // Reading the full echo on every client shows each relay has been established; from here the
    // three relays sit idle.
    ASSERT_EQ(test::ReadAtLeast(client.native_handle(), request.size(), std::chrono::seconds(5)), request)
        << "microsocks: " << socks.Output();
  }
  // Two tasks belong to the runtime itself (accept and traffic loops), plus one for each live
  // relay, which gives 5.
  ASSERT_EQ(h.runtime.runningTasks(), 2 + 3) << "three live, idle relays";

  // Close has to end the three idle relays itself and still return within one second.
  const test::Clock::time_point start = test::Clock::now();
  EXPECT_TRUE(h.runtime.Close().ok());
  EXPECT_LT(test::Clock::now() - start, std::chrono::milliseconds(1000));

  for (asio::ip::tcp::socket& client : clients) {
    // A 200 ms limit is enough because Close has already ended the relays, so each client should
    // see its end at once.
    EXPECT_TRUE(test::ReadToEnd(client.native_handle(), std::chrono::milliseconds(200)).ended)
        << "the relay closed the client's connection";
  }
  EXPECT_EQ(h.runtime.runningTasks(), 0);
  const auto health = h.Health();
  ASSERT_FALSE(health.empty());
  // The last health report says the data plane is stopped: false with the stop message.
  EXPECT_EQ(health.back(), std::make_pair(false, std::string("数据面已停止。")));
}

}  // namespace
}  // namespace talvex::dataplane
