// The self-check's TLS line over the real HttpGet against the local HTTPS server of tests/support
// (trusted through its test CA): the version it reports, the servers it skips, an answer without
// TLS, the proxy of the environment.
#include "selfcheck/detail/tls_item.hpp"

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/tls/http_get.hpp"
#include "support/connect_proxy.hpp"
#include "support/free_port.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "support/tls_test_server.hpp"
#include "support/trusting_http_get.hpp"

namespace talvex::selfcheck::detail {
namespace {

using test::HttpAnswerOf;
using test::HttpLengthAnswer;
using test::HttpReply;
using test::TlsTestServer;
using test::TrustingHttpGet;

constexpr char kHost[] = "localhost";
// The prefix of the detail of every SKIP item checked here.
constexpr char kUnreachable[] = "网络不可用或证书校验失败: ";

// max_version 0 leaves the server at the library's highest version. With tls false the server
// answers plain HTTP.
TlsTestServer::Options serving(std::function<HttpReply(const std::string&)> http, bool tls = true,
                               int max_version = 0) {
  TlsTestServer::Options options;
  options.host_name = kHost;
  options.tls = tls;
  options.max_tls_version = max_version;
  options.http = std::move(http);
  return options;
}

HttpReply ok(const std::string&) { return HttpLengthAnswer(200, "<html></html>"); }

std::string urlOf(const std::string& host, std::uint16_t port, bool tls = true) {
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + "/";
}

// No proxy of the machine running the tests may take part, unless a test sets one; the page is
// set per test.
class TlsItemOverHttps : public ::testing::Test {
 protected:
  // The server's certificates cannot be made without the certificate tool, so every test of the
  // fixture is skipped instead.
  void SetUp() override {
    if (!TlsTestServer::CertificateToolAvailable()) {
      TALVEX_SKIP_MISSING_TOOL(TlsTestServer::kCertificateTool) << " (makes the test server's certificates)";
    }
  }

  // Replaces any page set earlier in the same test. page_ is declared last, so it is destroyed
  // before the proxy overrides are undone.
  void pageAt(const std::string& url) { page_ = std::make_unique<test::ScopedEnvironment>("TALVEX_SELFCHECK_URL", url); }

 private:
  // Both spellings of each proxy variable are emptied for the fixture's lifetime, so a proxy set
  // on the machine cannot take part.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
  test::ScopedEnvironment httpProxy_{"HTTP_PROXY", ""};
  test::ScopedEnvironment httpProxyLower_{"http_proxy", ""};
  test::ScopedEnvironment noProxy_{"NO_PROXY", ""};
  test::ScopedEnvironment noProxyLower_{"no_proxy", ""};
  std::unique_ptr<test::ScopedEnvironment> page_;
};

struct VersionCase {
  const char* label;
  int serverMax;  // 0: the library's highest
  int status;     // the page's status, which does not matter
  const char* detail;
};

class TlsItemVersion : public TlsItemOverHttps, public ::testing::WithParamInterface<VersionCase> {};

// The item's name stays "TLS 1.2", the lowest version asked for. The detail names the version
// actually negotiated, and the page's status plays no part.
TEST_P(TlsItemVersion, PassesWithTheNegotiatedVersion) {
  const VersionCase& c = GetParam();
  TlsTestServer server(serving([&c](const std::string&) { return HttpLengthAnswer(c.status, "page"); }, true,
                               c.serverMax));
  pageAt(urlOf(kHost, server.port()));
  EXPECT_EQ(tlsItem(TrustingHttpGet(server.ca_file())), (Item{"PASS", "TLS 1.2", c.detail}));
}

const VersionCase kVersionCases[] = {
    {"Tls13WhenBothCan", 0, 200, "协商版本: TLS 1.3"},
    {"Tls12FromAServerCappedThere", TLS1_2_VERSION, 200, "协商版本: TLS 1.2"},
    {"NotFoundPageStillPasses", 0, 404, "协商版本: TLS 1.3"},
};

INSTANTIATE_TEST_SUITE_P(Versions, TlsItemVersion, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

// The client asks for TLS 1.2 or later, so the handshake with a TLS 1.1-only server fails. That
// failure is reported as SKIP with the handshake error, not as FAIL.
TEST_F(TlsItemOverHttps, Tls11OnlyServerIsSkipped) {
  if (!TlsTestServer::CanOffer(TLS1_1_VERSION)) {
    GTEST_SKIP() << "this OpenSSL cannot offer TLS 1.1 even at security level 0";
  }
  TlsTestServer server(serving(ok, true, TLS1_1_VERSION));
  pageAt(urlOf(kHost, server.port()));
  const Item item = tlsItem(TrustingHttpGet(server.ca_file()));
  EXPECT_EQ(item.Status, "SKIP");
  EXPECT_EQ(item.Name, "TLS 1.2");
  EXPECT_TRUE(item.Detail.starts_with(kUnreachable)) << item.Detail;
  EXPECT_NE(item.Detail.find("TLS 握手失败"), std::string::npos) << item.Detail;
}

// Verification fails during the handshake, so the server never receives a request.
TEST_F(TlsItemOverHttps, WrongHostNameIsSkipped) {
  TlsTestServer server(serving(ok));
  pageAt(urlOf("127.0.0.1", server.port()));
  const Item item = tlsItem(TrustingHttpGet(server.ca_file()));
  EXPECT_EQ(item.Status, "SKIP");
  EXPECT_NE(item.Detail.find("TLS 证书校验失败"), std::string::npos) << item.Detail;
  EXPECT_EQ(server.requests().size(), 0u);
}

// Nothing listens on the free port, so the connection is refused at once. The bound of five
// seconds is well under the item's default limit. The plain HttpGet is enough because no server
// certificate is involved.
TEST_F(TlsItemOverHttps, ClosedPortIsSkippedWithoutWaitingForTheLimit) {
  pageAt(urlOf(kHost, test::FreeLoopbackPort()));
  const auto start = std::chrono::steady_clock::now();
  const Item item = tlsItem(platform::HttpGet);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(item.Status, "SKIP");
  EXPECT_TRUE(item.Detail.starts_with(kUnreachable)) << item.Detail;
}

// The TLS server redirects to a plain HTTP server. The redirect is followed, as the one request
// there shows, and the item fails because the final answer came without TLS.
TEST_F(TlsItemOverHttps, RedirectToHttpIsFollowedAndFails) {
  TlsTestServer plain(serving(ok, false));
  const std::string target = urlOf(kHost, plain.port(), false);
  TlsTestServer server(serving([&target](const std::string&) {
    return HttpAnswerOf(302, {"Location: " + target, "Content-Length: 0"}, "");
  }));
  pageAt(urlOf(kHost, server.port()));
  EXPECT_EQ(tlsItem(TrustingHttpGet(server.ca_file())), (Item{"FAIL", "TLS 1.2", "响应未使用 TLS"}));
  EXPECT_EQ(plain.requests().size(), 1u);
}

// The 40 body bytes arrive one piece every 100 ms, which is four seconds in all. The item must
// finish in under one second with a two-second limit, so it stops after the headers.
TEST_F(TlsItemOverHttps, BodyIsLeftUnread) {
  // A page whose body would take four seconds passes at once.
  TlsTestServer server(serving([](const std::string&) {
    HttpReply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"};
    for (int i = 0; i < 40; ++i) reply.pieces.push_back("x");
    reply.pause = std::chrono::milliseconds(100);
    return reply;
  }));
  pageAt(urlOf(kHost, server.port()));
  const auto start = std::chrono::steady_clock::now();
  const Item item = tlsItem(TrustingHttpGet(server.ca_file()), std::chrono::seconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(item, (Item{"PASS", "TLS 1.2", "协商版本: TLS 1.3"}));
}

// HTTPS_PROXY is set in this test's scope over the fixture's empty value. The proxy must see
// exactly one CONNECT for localhost and the server's port, carrying a matching Host header.
TEST_F(TlsItemOverHttps, GoesThroughTheEnvironmentsProxy) {
  TlsTestServer server(serving(ok));
  test::ConnectProxy proxy;
  const test::ScopedEnvironment named("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  pageAt(urlOf(kHost, server.port()));
  EXPECT_EQ(tlsItem(TrustingHttpGet(server.ca_file())), (Item{"PASS", "TLS 1.2", "协商版本: TLS 1.3"}));
  const std::string authority = std::string(kHost) + ":" + std::to_string(server.port());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
}

}  // namespace
}  // namespace talvex::selfcheck::detail
