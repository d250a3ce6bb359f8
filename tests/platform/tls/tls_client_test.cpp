// The platform TLS client over a plain TCP stream to a local server with a test CA: a trusted
// chain and matching name pass, everything else fails with a verification error.
#include "platform/tls/tls_client.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/tls/errors.hpp"
#include "platform/tls/loopback_handshake.hpp"
#include "support/tls_test_server.hpp"

namespace talvex::platform {
namespace {

using test::TlsTestServer;

contracts::Status handshakeWith(const TlsTestServer& server, const std::string& ca_file, const std::string& name) {
  return testing::HandshakeOnLoopback(server.port(), ca_file, name);
}

TEST(TlsClient, TrustedChainAndMatchingNamePass) {
  TlsTestServer server({"egress.test", false});
  const contracts::Status status = handshakeWith(server, server.ca_file(), "egress.test");
  EXPECT_TRUE(status.ok()) << status.error().message();
}

TEST(TlsClient, OtherNameFailsVerification) {
  TlsTestServer server({"egress.test", false});
  const contracts::Status status = handshakeWith(server, server.ca_file(), "other.test");
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().has(kTlsVerifyFailed));
  EXPECT_EQ(status.error().message().rfind("TLS 证书校验失败: ", 0), 0u) << status.error().message();
}

TEST(TlsClient, UntrustedRootFailsVerification) {
  TlsTestServer server({"egress.test", false});
  const contracts::Status status = handshakeWith(server, "", "egress.test");
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().has(kTlsVerifyFailed)) << status.error().message();
}

TEST(TlsClient, MissingCAFileFailsSetup) {
  contracts::Result<std::unique_ptr<TlsClient>> client = NewTlsClient("/nonexistent/ca.pem");
  ASSERT_FALSE(client.ok());
  EXPECT_TRUE(client.error().has(kTlsSetupFailed));
}

}  // namespace
}  // namespace talvex::platform
