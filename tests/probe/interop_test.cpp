// Node tests through real peers: microsocks and ss-server relay to a local TLS server whose
// certificate a test CA signed, which the prober trusts through its CA-file setting.
#include "probe/prober.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "contracts/models.hpp"
#include "probe/job_context.hpp"
#include "support/node_peers.hpp"
#include "support/node_record.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "support/tls_test_server.hpp"

namespace talvex::probe {
namespace {

using test::TlsTestServer;
using test::PeerProcess;

using test::kMicrosocks;
using test::kSsServer;

// The server's certificate is trusted through CAFile. A tls_name that differs from the
// certificate's name makes the TLS check fail.
ProbeSettings towards(const TlsTestServer& server, const std::string& tls_name) {
  ProbeSettings settings;
  settings.Targets = {{"127.0.0.1", server.port(), tls_name}};
  settings.CAFile = server.ca_file();
  return settings;
}

// A Background context is never cancelled and has no deadline, so a missing result means the test
// was cut off; it is turned into an exception that fails the test.
NodeTest testThrough(const ProbeSettings& settings, const contracts::NodeRecord& node) {
  const Prober prober(settings);
  std::optional<NodeTest> tested = test::RunCoro(prober.TestNode(*JobContext::Background(), node));
  if (!tested) throw std::runtime_error("test was cancelled");
  return std::move(*tested);
}

contracts::NodeRecord socksNode(std::uint16_t port) {
  return talvex::test::MakeNode({.id = "1", .host = "127.0.0.1", .port = port});
}

// The password and method must match those given to startSsServer, or the relay cannot decrypt the
// traffic.
contracts::NodeRecord ssNode(std::uint16_t port) {
  return talvex::test::MakeNode({.id = "1", .host = "127.0.0.1", .port = port, .password = "interop-secret",
                         .protocol = "shadowsocks", .method = "chacha20-ietf-poly1305"});
}

PeerProcess startSsServer() {
  return test::StartSsServer("chacha20-ietf-poly1305", "interop-secret");
}

TEST(ProbeInterop, ThroughMicrosocksReachesTrustedServer) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  TlsTestServer server({"egress.test", false});
  PeerProcess socks = test::StartMicrosocks();

  const NodeTest tested = testThrough(towards(server, "egress.test"), socksNode(socks.port()));

  EXPECT_TRUE(tested.Outcome.EgressOK) << tested.Outcome.Reason;
  EXPECT_EQ(tested.Node.LastHealth, "正常");
  EXPECT_EQ(tested.Outcome.EgressTarget, "127.0.0.1:" + std::to_string(server.port()) + "(egress.test)");
  // A completed TLS handshake on the server shows traffic really went through the relay to it.
  EXPECT_TRUE(server.WaitHandshakes(1, std::chrono::seconds(5))) << server.handshakes() << " handshakes";
}

TEST(ProbeInterop, ThroughMicrosocksWithWrongNameFailsEgress) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  TlsTestServer server({"egress.test", false});
  PeerProcess socks = test::StartMicrosocks();

  // The certificate is for egress.test but other.test is requested. The proxy step still succeeds;
  // only certificate checking fails.
  const NodeTest tested = testThrough(towards(server, "other.test"), socksNode(socks.port()));

  EXPECT_FALSE(tested.Outcome.EgressOK);
  EXPECT_TRUE(tested.Outcome.HandshakeOK);
  EXPECT_EQ(tested.Outcome.Reason, "HTTPS 出网失败：127.0.0.1:" + std::to_string(server.port()) +
                                       " TLS 证书校验失败: hostname mismatch");
  // rfind at position 0 is a prefix test; only the start of the health text is fixed.
  EXPECT_EQ(tested.Node.LastHealth.rfind("检测失败（HTTPS 出网失败：", 0), 0u) << tested.Node.LastHealth;
}

TEST(ProbeInterop, ThroughSsServerReachesTrustedServer) {
  TALVEX_REQUIRE_PEER(kSsServer);
  TlsTestServer server({"egress.test", false});
  PeerProcess ss = startSsServer();

  const NodeTest tested = testThrough(towards(server, "egress.test"), ssNode(ss.port()));

  EXPECT_TRUE(tested.Outcome.EgressOK) << tested.Outcome.Reason;
  EXPECT_EQ(tested.Node.LastHealth, "正常");
}

TEST(ProbeInterop, ThroughSsServerWithWrongNameFailsEgress) {
  TALVEX_REQUIRE_PEER(kSsServer);
  TlsTestServer server({"egress.test", false});
  PeerProcess ss = startSsServer();

  const NodeTest tested = testThrough(towards(server, "other.test"), ssNode(ss.port()));

  EXPECT_FALSE(tested.Outcome.EgressOK);
  EXPECT_EQ(tested.Node.LastHealth.rfind("检测失败（HTTPS 出网失败：", 0), 0u) << tested.Node.LastHealth;
}

TEST(ProbeInterop, SsServerWithWrongPasswordFailsEgress) {
  TALVEX_REQUIRE_PEER(kSsServer);
  TlsTestServer server({"egress.test", false});
  PeerProcess ss = startSsServer();
  contracts::NodeRecord node = ssNode(ss.port());
  // Only the key differs from the server's, so the relay cannot read the traffic.
  node.Password = "not-the-password";

  const NodeTest tested = testThrough(towards(server, "egress.test"), node);

  // Nothing is read back after the target header, so a wrong password shows only at TLS.
  EXPECT_TRUE(tested.Outcome.HandshakeOK);
  EXPECT_FALSE(tested.Outcome.EgressOK);
  // The relay never reached the server, so no TLS handshake was counted there.
  EXPECT_EQ(server.handshakes(), 0);
}

}  // namespace
}  // namespace talvex::probe
