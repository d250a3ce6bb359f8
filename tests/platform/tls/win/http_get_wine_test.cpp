// HttpGet on Schannel against openssl s_server on the Linux host, which scripts/with-tls-servers.sh
// starts around this binary and names in TALVEX_TEST_TLS_* variables; the test CA is trusted
// through the request's CA file.
#include "platform/tls/http_get.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "platform/environment.hpp"
#include "platform/tls/errors.hpp"
#include "platform/tls/tls_client.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"

namespace talvex::platform {
namespace {

// Every test needs the servers that scripts/with-tls-servers.sh starts; their addresses and the
// test CA come from TALVEX_TEST_TLS_* environment variables.
class SchannelHttpGet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the base URL variable each test in the fixture is skipped instead of failing.
    if (EnvironmentVariable("TALVEX_TEST_TLS_URL").empty()) {
      TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
    }
  }

  // Every request trusts the test CA file from the environment and allows up to 8192 body bytes
  // and 8 seconds.
  static HttpGetRequest requestFor(const std::string& url) {
    HttpGetRequest request;
    request.url = url;
    request.caFile = EnvironmentVariable("TALVEX_TEST_TLS_CA_FILE");
    request.bodyLimit = 8192;
    request.timeLimit = std::chrono::seconds(8);
    return request;
  }

 private:
  // No proxy of the machine may take part.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  // Both spellings of the proxy variable are blanked for the lifetime of each test.
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
};

TEST_F(SchannelHttpGet, GetsOverTls12OrLaterAndReportsTheVersion) {
  // The path is appended straight onto the base URL, so that URL is expected to end with a slash.
  contracts::Result<HttpAnswer> answer = HttpGet(requestFor(EnvironmentVariable("TALVEX_TEST_TLS_URL") + "ok"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_TRUE(answer->overTls);
  EXPECT_TRUE(answer->tlsVersion == kTls12 || answer->tlsVersion == kTls13) << answer->tlsVersion;
}

TEST_F(SchannelHttpGet, FollowsARedirectAndReturnsA404AsAStatus) {
  const std::string base = EnvironmentVariable("TALVEX_TEST_TLS_URL");
  contracts::Result<HttpAnswer> redirected = HttpGet(requestFor(base + "redirect"));
  ASSERT_TRUE(redirected.ok()) << redirected.error().message();
  EXPECT_EQ(redirected->body, "hello");
  contracts::Result<HttpAnswer> missing = HttpGet(requestFor(base + "missing"));
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_EQ(missing->status, 404);
}

// This server accepts TLS 1.1 at most, so the handshake itself must fail rather than certificate
// verification.
TEST_F(SchannelHttpGet, RefusesATls11OnlyServerWhenTls12IsTheLowest) {
  contracts::Result<HttpAnswer> answer = HttpGet(requestFor(EnvironmentVariable("TALVEX_TEST_TLS11_URL") + "ok"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kTlsHandshakeFailed)) << answer.error().message();
}

TEST_F(SchannelHttpGet, WrongHostNameFailsVerification) {
  std::string url = EnvironmentVariable("TALVEX_TEST_TLS_URL");
  url.replace(url.find("localhost"), 9, "127.0.0.1");
  contracts::Result<HttpAnswer> answer = HttpGet(requestFor(url + "ok"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kTlsVerifyFailed)) << answer.error().message();
}

// A refused connection must end with an error that is not a stream timeout, well under the
// 8-second time limit.
TEST_F(SchannelHttpGet, ClosedPortFailsWithoutWaitingForTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  contracts::Result<HttpAnswer> answer =
      HttpGet(requestFor("https://127.0.0.1:" + EnvironmentVariable("TALVEX_TEST_TLS_CLOSED_PORT") + "/"));
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(answer.error().has(contracts::kStreamTimedOut)) << answer.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace talvex::platform
