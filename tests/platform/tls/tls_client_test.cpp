// The platform TLS client over a plain TCP stream to a local server with a test CA: a trusted
// chain and matching name pass, everything else fails with a verification error.
#include "platform/tls/tls_client.hpp"

#include <chrono>
#include <memory>
#include <string>

#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "contracts/net/tcp_stream.hpp"
#include "platform/tls/errors.hpp"
#include "platform/tls/tls_test_server.hpp"
#include "support/run_coro.hpp"

namespace talvex::platform {
namespace {

using testing::TlsTestServer;

contracts::Status handshakeWith(const TlsTestServer& server, const std::string& ca_file, const std::string& name) {
  contracts::Result<std::unique_ptr<TlsClient>> client = NewTlsClient(ca_file);
  if (!client) return client.error();
  return test::RunCoro([&]() -> asio::awaitable<contracts::Status> {
    auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, "127.0.0.1", server.port(),
                                           std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!tcp) co_return tcp.error();
    (*tcp)->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    contracts::Status status = co_await (*client)->Handshake(**tcp, name);
    (*tcp)->Close();
    co_return status;
  });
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
