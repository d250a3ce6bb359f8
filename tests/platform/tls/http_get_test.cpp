// HttpGet against the local TLS and HTTP server of tests/support, and through its CONNECT proxy
// stand-in: what goes on the wire, each body framing, the caps, redirects, time-outs, versions.
#include "platform/tls/http_get.hpp"

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "platform/tls/errors.hpp"
#include "platform/tls/tls_client.hpp"
#include "support/connect_proxy.hpp"
#include "support/scoped_environment.hpp"
#include "support/tls_test_server.hpp"

namespace talvex::platform {
namespace {

using test::HttpAnswerOf;
using test::HttpLengthAnswer;
using test::HttpReply;
using test::TlsTestServer;

constexpr char kHost[] = "localhost";

// The path of a request head: "GET /path HTTP/1.1".
std::string pathOf(const std::string& request) {
  // Takes the text between the first and second spaces: "GET /a?b HTTP/1.1" yields "/a?b".
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// Server options. tls false serves plain HTTP. A max_version of 0 leaves the TLS ceiling unset,
// which VersionCase reads as the library's highest.
TlsTestServer::Options serving(std::function<HttpReply(const std::string&)> http, bool tls = true,
                               int max_version = 0) {
  TlsTestServer::Options options;
  options.host_name = kHost;
  options.tls = tls;
  options.max_tls_version = max_version;
  options.http = std::move(http);
  return options;
}

// The scheme must match the server's tls setting. The explicit port then reaches the Host header,
// since it is never a scheme default.
std::string urlOf(const TlsTestServer& server, const std::string& path, bool tls = true) {
  return std::string(tls ? "https://" : "http://") + kHost + ":" + std::to_string(server.port()) + path;
}

// No proxy of the machine running the tests may take part, unless a test sets one.
class HttpGetTest : public ::testing::Test {
 protected:
  // Trusts only the test server's CA file. The 1 MiB cap is above every body except where a case
  // lowers it, and 5 s bounds a hung exchange.
  HttpGetRequest requestTo(const TlsTestServer& server, const std::string& path) const {
    HttpGetRequest request;
    request.url = urlOf(server, path);
    request.caFile = server.ca_file();
    request.bodyLimit = 1 << 20;
    request.timeLimit = std::chrono::seconds(5);
    return request;
  }

 private:
  // Both spellings of each proxy variable are blanked for every test, because the proxy cases show
  // HttpGet honours either spelling.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
  test::ScopedEnvironment httpProxy_{"HTTP_PROXY", ""};
  test::ScopedEnvironment httpProxyLower_{"http_proxy", ""};
  test::ScopedEnvironment noProxy_{"NO_PROXY", ""};
  test::ScopedEnvironment noProxyLower_{"no_proxy", ""};
};

TEST_F(HttpGetTest, SendsRequestLineHostAndCallersHeaders) {
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, "ok"); }));
  HttpGetRequest request = requestTo(server, "/feed.txt?x=1");
  request.headers = {{"User-Agent", "TALVEX/3.3.0-win7"}};
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  ASSERT_EQ(server.requests().size(), 1u);
  // The request head, exactly: request line with path and query, Host with the non-default port,
  // the caller's headers after Host, then Connection: close, with no other fields.
  EXPECT_EQ(server.requests()[0], "GET /feed.txt?x=1 HTTP/1.1\r\n"
                                  "Host: localhost:" + std::to_string(server.port()) + "\r\n"
                                  "User-Agent: TALVEX/3.3.0-win7\r\n"
                                  "Connection: close\r\n"
                                  "\r\n");
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "ok");
  EXPECT_TRUE(answer->overTls);
}

// Builds about 200,000 bytes of comma-separated counts, far more than one TLS record's 16 KiB of
// data, so the body spans many records.
std::string manyRecords() {
  std::string body;
  for (int i = 0; body.size() < 200'000; ++i) body += std::to_string(i) + ",";
  return body;
}

struct BodyCase {
  const char* label;
  HttpReply reply;
  std::size_t bodyLimit;
  int wantStatus;
  std::string wantBody;
};

// Each piece is sent as its own write. With close_notify false the connection ends without a TLS
// close_notify, to show a close-delimited body is still accepted then.
HttpReply inPieces(std::vector<std::string> pieces, bool close_notify = true) {
  HttpReply reply;
  reply.pieces = std::move(pieces);
  reply.closeNotify = close_notify;
  return reply;
}

// One piece per record: many small writes of the body after its head.
HttpReply recordByRecord(const std::string& body) {
  std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"};
  // 1000-byte slices: a 200,000-byte body becomes about 200 writes after the head.
  for (std::size_t at = 0; at < body.size(); at += 1000) pieces.push_back(body.substr(at, 1000));
  return inPieces(std::move(pieces));
}

class HttpGetBody : public HttpGetTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpGetBody, ComesBackWithItsStatus) {
  const BodyCase& c = GetParam();
  TlsTestServer server(serving([&c](const std::string&) { return c.reply; }));
  HttpGetRequest request = requestTo(server, "/");
  request.bodyLimit = c.bodyLimit;
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, c.wantStatus);
  EXPECT_EQ(answer->body, c.wantBody);
}

// ChunkedInPieces splits inside the size line's CRLF and inside the chunk data, so the reader must
// join pieces across reads. SpanningManyRecords and OneLargeWriteOfManyRecords send the same body
// in many writes and in one.
const BodyCase kBodyCases[] = {
    {"NotFoundIsAStatusNotAnError", HttpLengthAnswer(404, "missing"), 100, 404, "missing"},
    {"CutAtTheCap", HttpLengthAnswer(200, "0123456789"), 4, 200, "0123"},
    {"CapZeroLeavesTheBodyUnread", HttpLengthAnswer(200, "0123456789"), 0, 200, ""},
    {"Chunked", HttpAnswerOf(200, {"Transfer-Encoding: chunked"}, "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"), 100, 200,
     "abcdefg"},
    {"ChunkedInPieces", inPieces({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r", "\nab", "c\r\n0\r\n\r\n"}),
     100, 200, "abc"},
    {"CloseDelimitedWithCloseNotify", inPieces({"HTTP/1.1 200 OK\r\n\r\n", "until ", "the end"}), 100, 200,
     "until the end"},
    {"CloseDelimitedWithoutCloseNotify", inPieces({"HTTP/1.1 200 OK\r\n\r\nuntil the end"}, false), 100, 200,
     "until the end"},
    {"SpanningManyRecords", recordByRecord(manyRecords()), 1 << 20, 200, manyRecords()},
    {"OneLargeWriteOfManyRecords", HttpLengthAnswer(200, manyRecords()), 1 << 20, 200, manyRecords()},
};

INSTANTIATE_TEST_SUITE_P(Answers, HttpGetBody, ::testing::ValuesIn(kBodyCases),
                         [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.label; });

TEST_F(HttpGetTest, ResetInsideTheAnswerFails) {
  TlsTestServer server(serving([](const std::string&) {
    // The head promises 100 bytes, but only 4 arrive before the reset.
    HttpReply reply = inPieces({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"});
    reply.reset = true;
    return reply;
  }));
  contracts::Result<HttpAnswer> answer = HttpGet(requestTo(server, "/"));
  ASSERT_FALSE(answer.ok());
  // The failure must come from the reset itself, not from waiting out the time limit.
  EXPECT_FALSE(answer.error().has(contracts::kStreamTimedOut)) << answer.error().message();
}

// Forty one-byte pieces 100 ms apart need about 4 s. The 900 to 1300 ms window shows the 1 s limit
// covers the whole request, not each read, since no single gap reaches it.
TEST_F(HttpGetTest, BodyDrippingPastTheLimitTimesOutWithinIt) {
  TlsTestServer server(serving([](const std::string&) {
    HttpReply reply = inPieces({"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"});
    for (int i = 0; i < 40; ++i) reply.pieces.push_back("x");
    reply.pause = std::chrono::milliseconds(100);
    return reply;
  }));
  HttpGetRequest request = requestTo(server, "/");
  request.timeLimit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(contracts::kStreamTimedOut)) << answer.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(1300));
  EXPECT_GE(took, std::chrono::milliseconds(900));
}

// /hops/N redirects to /hops/N-1 until /hops/0, which answers "arrived".
HttpReply countdown(const std::string& request) {
  const std::string path = pathOf(request);
  const int left = std::stoi(path.substr(path.rfind('/') + 1));
  if (left == 0) return HttpLengthAnswer(200, "arrived");
  return HttpAnswerOf(302, {"Location: /hops/" + std::to_string(left - 1), "Content-Length: 0"}, "");
}

TEST_F(HttpGetTest, TenRedirectsAreFollowed) {
  TlsTestServer server(serving(countdown));
  contracts::Result<HttpAnswer> answer = HttpGet(requestTo(server, "/hops/10"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->body, "arrived");
  EXPECT_EQ(server.requests().size(), 11u);
}

// /hops/11 needs an eleventh redirect, which is refused, so ten is the most followed.
TEST_F(HttpGetTest, EleventhRedirectFails) {
  TlsTestServer server(serving(countdown));
  contracts::Result<HttpAnswer> answer = HttpGet(requestTo(server, "/hops/11"));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kHttpTooManyRedirects));
  EXPECT_EQ(answer.error().message(), "HTTP 重定向超过 10 次");
}

TEST_F(HttpGetTest, RedirectFromHttpsToHttpIsRefusedUnlessAllowed) {
  // A plain HTTP server, and a TLS server whose 301 points at it, so the redirect leaves https.
  TlsTestServer plain(serving([](const std::string&) { return HttpLengthAnswer(200, "plain"); }, false));
  const std::string target = urlOf(plain, "/", false);
  TlsTestServer server(serving([&target](const std::string&) {
    return HttpAnswerOf(301, {"Location: " + target, "Content-Length: 0"}, "");
  }));
  HttpGetRequest request = requestTo(server, "/");
  contracts::Result<HttpAnswer> refused = HttpGet(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().has(kHttpRedirectLeftHttps)) << refused.error().message();
  // The plain server saw no request, so the refusal comes before dialing the redirect target.
  EXPECT_TRUE(plain.requests().empty());

  // With the flag set the same request is followed, and the answer reports no TLS and tlsVersion
  // 0.
  request.redirectMayLeaveHttps = true;
  contracts::Result<HttpAnswer> followed = HttpGet(request);
  ASSERT_TRUE(followed.ok()) << followed.error().message();
  EXPECT_EQ(followed->body, "plain");
  EXPECT_FALSE(followed->overTls);
  EXPECT_EQ(followed->tlsVersion, 0);
}

// One negotiation case: the server's ceiling, the request's lowest version, and the version
// expected.
struct VersionCase {
  const char* label;
  int serverMax;            // 0: the library's highest
  std::uint16_t lowest;     // the request's lowest version
  std::uint16_t want;       // the version reported; 0 when the handshake must fail
};

class HttpGetVersion : public HttpGetTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(HttpGetVersion, IsNegotiatedAndReportedOrRefused) {
  const VersionCase& c = GetParam();
  // The linked OpenSSL may be unable to offer versions below TLS 1.2 at all, so such cases are
  // skipped rather than failed.
  if (c.serverMax != 0 && c.serverMax < TLS1_2_VERSION && !TlsTestServer::CanOffer(c.serverMax)) {
    GTEST_SKIP() << "this OpenSSL cannot offer TLS version 0x" << std::hex << c.serverMax
                 << " even at security level 0";
  }
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, "v"); }, true, c.serverMax));
  HttpGetRequest request = requestTo(server, "/");
  request.lowestTlsVersion = c.lowest;
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  if (c.want == 0) {
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().has(kTlsHandshakeFailed)) << answer.error().message();
    return;
  }
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_TRUE(answer->overTls);
  EXPECT_EQ(answer->tlsVersion, c.want);
}

// The server's ceiling decides the version. A ceiling below the request's lowestTlsVersion must
// fail the handshake with kTlsHandshakeFailed, while allowing TLS 1.1 lets the same server
// succeed.
const VersionCase kVersionCases[] = {
    {"Tls13WhenBothCan", 0, kTls12, kTls13},
    {"Tls12FromAServerCappedThere", TLS1_2_VERSION, kTls12, kTls12},
    {"Tls11ServerRefusedWhenTls12IsTheLowest", TLS1_1_VERSION, kTls12, 0},
    {"Tls11ServerAcceptedWhenAllowed", TLS1_1_VERSION, kTls11, kTls11},
};

INSTANTIATE_TEST_SUITE_P(Versions, HttpGetVersion, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

TEST_F(HttpGetTest, WrongHostNameFailsVerification) {
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, "x"); }));
  HttpGetRequest request = requestTo(server, "/");
  request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kTlsVerifyFailed)) << answer.error().message();
}

// One proxy case: the variable that names the proxy, the NO_PROXY list, and whether a CONNECT
// tunnel is expected.
struct ProxyCase {
  const char* label;
  const char* proxyVariable;  // which variable names the proxy
  const char* noProxy;        // NO_PROXY's value
  bool wantTunnel;
};

class HttpGetProxy : public HttpGetTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(HttpGetProxy, TunnelsByConnectUnlessNoProxySaysSo) {
  const ProxyCase& c = GetParam();
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, "through"); }));
  test::ConnectProxy proxy;
  // The proxy is named with an http scheme on loopback. NO_PROXY is set for the case on top of the
  // fixture's blanked values.
  const test::ScopedEnvironment named(c.proxyVariable, "http://127.0.0.1:" + std::to_string(proxy.port()));
  const test::ScopedEnvironment bypass("NO_PROXY", c.noProxy);
  contracts::Result<HttpAnswer> answer = HttpGet(requestTo(server, "/"));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->body, "through");
  // With the proxy bypassed, or named only for http, the answer must come directly, so the proxy
  // sees nothing.
  if (!c.wantTunnel) {
    EXPECT_TRUE(proxy.requests().empty());
    return;
  }
  const std::string authority = std::string(kHost) + ":" + std::to_string(server.port());
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The tunnel request names the target's host and port both in the CONNECT line and in Host, with
  // no other fields.
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
}

const ProxyCase kProxyCases[] = {
    {"UpperCaseVariable", "HTTPS_PROXY", "", true},
    {"LowerCaseVariable", "https_proxy", "", true},
    {"NoProxyNamesTheHost", "HTTPS_PROXY", "example.test,localhost", false},
    {"HttpProxyIsNotForHttps", "HTTP_PROXY", "", false},
};

INSTANTIATE_TEST_SUITE_P(Environment, HttpGetProxy, ::testing::ValuesIn(kProxyCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.label; });

TEST_F(HttpGetTest, ProxyRefusingConnectFailsWithItsCode) {
  // The stand-in refuses a target off loopback with 403; the name is never looked up.
  test::ConnectProxy proxy;
  // The proxy is given without a scheme; the error must be the proxy's own refusal code, not a
  // dial or TLS failure.
  const test::ScopedEnvironment named("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  HttpGetRequest request;
  request.url = "https://refused.test/";
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kHttpProxyRefused)) << answer.error().message();
}

TEST_F(HttpGetTest, HeaderWithLineBreakIsRefusedBeforeConnecting) {
  HttpGetRequest request;
  request.url = "https://127.0.0.1:1/";
  request.headers = {{"User-Agent", "a\r\nX: injected"}};
  contracts::Result<HttpAnswer> answer = HttpGet(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().has(kHttpBadRequest));
}

}  // namespace
}  // namespace talvex::platform
