// The relay runtime end to end: a connect announced through the fake driver's table reaches a
// loopback echo server through a real microsocks, and its bytes are counted for its process.
#include "dataplane/runtime.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataplane/runtime_harness.hpp"
#include "support/echo_server.hpp"
#include "support/peer_process.hpp"

namespace talvex::dataplane {
namespace {

using test::Assign;
using test::MakeNode;
using test::RuntimeHarness;
using test::TrafficLine;

constexpr const char* kMicrosocks = "/usr/bin/microsocks";
constexpr std::int32_t kPid = 42;

TEST(RuntimeRelayInterop, SniffedTargetIsReachedThroughMicrosocksAndCountedPerProcess) {
  if (!talvex::test::PeerProcess::Available(kMicrosocks)) GTEST_SKIP() << kMicrosocks << " is not installed";
  talvex::test::EchoServer echo;
  talvex::test::PeerProcess socks(
      {kMicrosocks, "-i", "127.0.0.1", "-p", std::string(talvex::test::PeerProcess::kPort)});
  RuntimeHarness h;
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {Assign(kPid, "1")};
  const std::vector<contracts::NodeRecord> nodes = {MakeNode("1", "127.0.0.1", socks.port())};
  h.runtime.UpdatePolicy(assignments, nodes, {}, true);
  // The recorded target is a public address nobody dials: remote DNS sends the Host header's
  // target (the echo server) to the node instead.
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
  const std::string got = h.Exchange(kPid, {93, 184, 216, 34}, 80, request, request.size());
  EXPECT_EQ(got, request) << "microsocks: " << socks.Output();
  const auto size = static_cast<std::int64_t>(request.size());
  std::optional<TrafficLine> line = h.WaitTraffic(kPid, [&](const TrafficLine& l) {
    return l.established && l.sent == size && l.received == size;
  });
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->established);
  EXPECT_EQ(line->sent, size);
  EXPECT_EQ(line->received, size);
  EXPECT_EQ(line->lastError, "");
  EXPECT_TRUE(h.runtime.Close().ok());
}

}  // namespace
}  // namespace talvex::dataplane
