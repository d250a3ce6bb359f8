// Keep-alive timing on linux: the relay's client and node connections carry their periods.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "dataplane/runtime_harness.hpp"
#include "dataplane/runtime_probes.hpp"
#include "support/keep_alive_readback.hpp"
#include "support/stub_socks_node.hpp"

namespace talvex::dataplane {
namespace {

using asio::ip::tcp;

using talvex::test::KeepAliveOptions;

TEST(RelayKeepAlive, ClientConnectionProbesEvery30sAndNodeConnectionEvery15s) {
  talvex::test::StubSocksNode node(talvex::test::HoldSilent);
  test::RuntimeHarness h;
  ASSERT_TRUE(h.runtime.Start().ok());
  const std::vector<contracts::AssignmentSnapshot> assignments = {test::Assign(42, "1")};
  const std::vector<contracts::NodeRecord> nodes = {test::MakeNode({.id = "1", .host = "127.0.0.1", .port = node.port()})};
  h.runtime.UpdatePolicy(assignments, nodes, {}, false);
  asio::io_context io;
  tcp::socket client = h.Connect(io, 42, {93, 184, 216, 34}, 443);
  ASSERT_EQ(node.WaitTargets(1, std::chrono::seconds(5)).size(), 1u) << "the relay reached the node";

  const std::optional<int> relayClient = test::FindTcpSocket(h.runtime.port(), client.local_endpoint().port());
  ASSERT_TRUE(relayClient.has_value());
  const KeepAliveOptions clientSide = talvex::test::ReadKeepAlive(*relayClient);
  EXPECT_EQ(clientSide.on, 1);
  EXPECT_EQ(clientSide.idle, 30);
  EXPECT_EQ(clientSide.interval, 30);

  // The stub's end of the node connection has the node's port as its own, so the one socket whose
  // peer is the node is the relay's.
  const std::optional<int> relayNode = test::FindTcpSocket(std::nullopt, node.port());
  ASSERT_TRUE(relayNode.has_value());
  const KeepAliveOptions nodeSide = talvex::test::ReadKeepAlive(*relayNode);
  EXPECT_EQ(nodeSide.on, 1);
  EXPECT_EQ(nodeSide.idle, 15);
  EXPECT_EQ(nodeSide.interval, 15);
  EXPECT_TRUE(h.runtime.Close().ok());
}

}  // namespace
}  // namespace talvex::dataplane
