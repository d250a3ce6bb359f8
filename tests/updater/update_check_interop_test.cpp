// The update check over the real HttpGet against the local HTTPS server of tests/support (trusted
// through its test CA) and its CONNECT proxy stand-in: what the server sees, each way the fetch
// fails, the feed's cut, redirects and the proxy variables.
#include "updater/update_check.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tls/http_get.hpp"
#include "support/connect_proxy.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "support/tls_test_server.hpp"
#include "support/trusting_http_get.hpp"
#include "updater/detail/build_settings.hpp"
#include "updater/detail/fetch.hpp"
#include "updater/errors.hpp"

namespace talvex::updater {
namespace {

using test::HttpAnswerOf;
using test::HttpLengthAnswer;
using test::HttpReply;
using test::TlsTestServer;

// This is both the server's host_name option and the host of every url urlOf builds. The NO_PROXY
// case names it too.
constexpr char kHost[] = "localhost";
// The download address sits under the key "dwon_url", and the tests read it back as DownloadURL.
constexpr char kFeed[] =
    "v: 3.4\n"
    "url: https://site.test/\n"
    "pay_url: https://shop.test/pay.html\n"
    "dwon_url: https://down.test/setup.exe\n";

TlsTestServer::Options serving(std::function<HttpReply(const std::string&)> http, bool tls = true) {
  TlsTestServer::Options options;
  options.host_name = kHost;
  options.tls = tls;
  options.http = std::move(http);
  return options;
}

std::string urlOf(const TlsTestServer& server, const std::string& path, bool tls = true) {
  return std::string(tls ? "https://" : "http://") + kHost + ":" + std::to_string(server.port()) + path;
}

// The path of a request head: "GET /path HTTP/1.1".
std::string pathOf(const std::string& request) {
  // For "GET /hops/3 HTTP/1.1", start is 4 and the next blank is at 11, so the result is
  // "/hops/3".
  const std::size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// The real GET, trusting the server's test CA besides the system's roots; counts its calls.
struct TrustingGet {
  std::string caFile;
  // The counter is shared, so every copy of the function handed to Check adds to the one count the
  // test reads afterwards.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  platform::HttpGetFunction function() const {
    return [get = test::TrustingHttpGet(caFile), calls = calls](const platform::HttpGetRequest& request) {
      ++*calls;
      return get(request);
    };
  }
};

// After a failed check, Info must keep the built-in defaults, with Latest at the program's own
// version and no update reported.
void expectDefaults(const Info& info) {
  const Info defaults = detail::defaultInfo();
  EXPECT_EQ(info.Latest, "3.3.0-win7");
  EXPECT_EQ(info.SiteURL, defaults.SiteURL);
  EXPECT_EQ(info.PayURL, defaults.PayURL);
  EXPECT_EQ(info.DownloadURL, defaults.DownloadURL);
  EXPECT_FALSE(info.HasUpdate);
  EXPECT_FALSE(info.Fetched);
}

// No proxy of the machine running the tests may take part, unless a test sets one; the feed
// address is set per test.
class UpdateCheckOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TlsTestServer::CertificateToolAvailable()) {
      // Tests are skipped rather than failed when the tool that makes the server's certificates is
      // missing.
      TALVEX_SKIP_MISSING_TOOL(TlsTestServer::kCertificateTool) << " (makes the test server's certificates)";
    }
  }

  // Points the check at `url` for the rest of the test.
  void feedAt(const std::string& url) { feed_ = std::make_unique<test::ScopedEnvironment>("TALVEX_VERSION_FEED", url); }

 private:
  // Each proxy variable is blanked in both letter cases for the whole test. UpdateCheckProxy sets
  // HTTPS_PROXY again on top of this.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
  test::ScopedEnvironment httpProxy_{"HTTP_PROXY", ""};
  test::ScopedEnvironment httpProxyLower_{"http_proxy", ""};
  test::ScopedEnvironment noProxy_{"NO_PROXY", ""};
  test::ScopedEnvironment noProxyLower_{"no_proxy", ""};
  // Held as a pointer so feedAt can set it only after the server's port is known, and keep it
  // until the fixture goes.
  std::unique_ptr<test::ScopedEnvironment> feed_;
};

TEST_F(UpdateCheckOverHttps, ReadsTheFeedSendingTheProgramsUserAgent) {
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, kFeed); }));
  feedAt(urlOf(server, "/version.txt"));
  const Info info = Check(TrustingGet{server.ca_file()}.function());
  EXPECT_TRUE(info.Fetched);
  EXPECT_FALSE(info.Failed);
  EXPECT_EQ(info.Latest, "3.4");
  EXPECT_TRUE(info.HasUpdate);
  EXPECT_EQ(info.SiteURL, "https://site.test/");
  EXPECT_EQ(info.PayURL, "https://shop.test/pay.html");
  EXPECT_EQ(info.DownloadURL, "https://down.test/setup.exe");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(pathOf(server.requests()[0]), "/version.txt");
  // The header is matched with CR LF on both sides, so the User-Agent value has to match exactly.
  EXPECT_NE(server.requests()[0].find("\r\nUser-Agent: TALVEX/3.3.0-win7\r\n"), std::string::npos)
      << server.requests()[0];
}

// A feed of many lines written a hundred bytes at a time, each write a TLS record of its own, with
// the version at the very end.
HttpReply feedInManyRecords() {
  std::string body;
  // Comment lines are added until the body reaches at least 6000 bytes, then kFeed goes last. The
  // version can only be read if every one of the 100-byte records arrives and is joined.
  for (int i = 0; body.size() < 6000; ++i) body += "# line " + std::to_string(i) + " of the notes\n";
  body += kFeed;
  std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"};
  for (std::size_t at = 0; at < body.size(); at += 100) pieces.push_back(body.substr(at, 100));
  HttpReply reply;
  reply.pieces = std::move(pieces);
  return reply;
}

// /hops/N redirects to /hops/N-1 until /hops/0, which serves the feed.
HttpReply countdown(const std::string& request) {
  const std::string path = pathOf(request);
  // The number after the last slash is the count of hops left; "/hops/11" gives 11.
  const int left = std::stoi(path.substr(path.rfind('/') + 1));
  if (left == 0) return HttpLengthAnswer(200, kFeed);
  // "/hops/10" reaches "/hops/0" after ten redirects, while "/hops/11" needs eleven. The expected
  // results of those two cases set the redirect limit at ten.
  return HttpAnswerOf(302, {"Location: /hops/" + std::to_string(left - 1), "Content-Length: 0"}, "");
}

HttpReply resetInsideTheBody(const std::string&) {
  HttpReply reply;
  // The header announces 100 bytes, but only 7 are sent before the connection is reset.
  reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nv: 3.4\n"};
  reply.reset = true;
  return reply;
}

struct FeedCase {
  const char* label;
  std::function<HttpReply(const std::string&)> http;
  const char* path;
  bool wantFetched;
};

class UpdateCheckAnswer : public UpdateCheckOverHttps, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(UpdateCheckAnswer, IsReadOrFailsWithTheDefaults) {
  const FeedCase& c = GetParam();
  TlsTestServer server(serving(c.http));
  feedAt(urlOf(server, c.path));
  const Info info = Check(TrustingGet{server.ca_file()}.function());
  // None of these answers is slow, so a failure here must never be reported as a timeout.
  EXPECT_FALSE(info.Timeout);
  if (!c.wantFetched) {
    EXPECT_TRUE(info.Failed);
    expectDefaults(info);
    return;
  }
  EXPECT_TRUE(info.Fetched);
  EXPECT_FALSE(info.Failed);
  EXPECT_EQ(info.Latest, "3.4");
  EXPECT_EQ(info.DownloadURL, "https://down.test/setup.exe");
}

// Each label doubles as the name of the generated test.
const FeedCase kFeedCases[] = {
    {"SpanningManyTlsRecords", [](const std::string&) { return feedInManyRecords(); }, "/version.txt", true},
    {"TenRedirectsFollowed", countdown, "/hops/10", true},
    {"EleventhRedirectFails", countdown, "/hops/11", false},
    {"NotFound", [](const std::string&) { return HttpLengthAnswer(404, kFeed); }, "/version.txt", false},
    {"ResetInsideTheBody", resetInsideTheBody, "/version.txt", false},
    {"FeedWithoutVersion", [](const std::string&) { return HttpLengthAnswer(200, "url: https://site.test/\n"); },
     "/version.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Feeds, UpdateCheckAnswer, ::testing::ValuesIn(kFeedCases),
                         [](const ::testing::TestParamInfo<FeedCase>& info) { return info.param.label; });

TEST_F(UpdateCheckOverHttps, NotFoundIsTheStatusError) {
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(404, "missing"); }));
  // Calling fetch directly exposes the error itself, which Check folds into a failed Info.
  const contracts::Result<std::string> body =
      detail::fetch(urlOf(server, "/version.txt"), TrustingGet{server.ca_file()}.function(), kFetchTimeLimit);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message(), "服务器返回状态 404");
  EXPECT_TRUE(body.error().has(kFeedBadStatus));
}

TEST_F(UpdateCheckOverHttps, BodyDrippingPastTheLimitTimesOutWithinIt) {
  TlsTestServer server(serving([](const std::string&) {
    HttpReply reply;
    // Forty one-byte pieces at 100 ms apart take about 4 s, far past the 1 s limit given to Check.
    // The check must give up near 1 s, and the test allows 900 to 1300 ms.
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"};
    for (int i = 0; i < 40; ++i) reply.pieces.push_back("#");
    reply.pause = std::chrono::milliseconds(100);
    return reply;
  }));
  feedAt(urlOf(server, "/version.txt"));
  const auto start = std::chrono::steady_clock::now();
  const Info info = Check(TrustingGet{server.ca_file()}.function(), std::chrono::seconds(1));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(info.Failed);
  EXPECT_TRUE(info.Timeout);
  expectDefaults(info);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(1300));
}

TEST_F(UpdateCheckOverHttps, BodyIsCutAt8192AndTheSplitLineReadAsFarAsItGoes) {
  // The cut falls 20 characters into the path of the url line.
  std::string body = "v: 3.4\n#";
  const std::string urlStart = "url: https://cut.test/";
  // The prefix "v: 3.4\n#" is 8 bytes and urlStart is 22, so 8192 - 20 - 22 - 1 - 8 = 8141 dashes
  // are added. The newline and urlStart then end at byte 8172, and the 20 a's fill the body
  // exactly to 8192.
  body.append(8192 - 20 - urlStart.size() - 1 - body.size(), '-');
  body += "\n" + urlStart + std::string(20, 'a') + std::string(30, 'b') + "\npay_url: https://shop.test/\n";
  TlsTestServer server(serving([&body](const std::string&) { return HttpLengthAnswer(200, body); }));
  feedAt(urlOf(server, "/version.txt"));
  const TrustingGet get{server.ca_file()};

  const contracts::Result<std::string> fetched = detail::fetch(urlOf(server, "/version.txt"), get.function(),
                                                               kFetchTimeLimit);
  ASSERT_TRUE(fetched.ok()) << fetched.error().message();
  EXPECT_EQ(*fetched, body.substr(0, 8192));

  const Info info = Check(get.function());
  EXPECT_TRUE(info.Fetched);
  // The url line is read up to the cut, keeping its 20 a's. The pay_url line lies wholly past the
  // cut, so PayURL stays at its default.
  EXPECT_EQ(info.SiteURL, "https://cut.test/" + std::string(20, 'a'));
  EXPECT_EQ(info.PayURL, detail::defaultInfo().PayURL);
}

TEST_F(UpdateCheckOverHttps, RedirectToHttpIsRefusedBeforeThePlainServerIsAsked) {
  // A plain HTTP server serving a valid feed, so a request reaching it would make the check
  // succeed.
  TlsTestServer plain(serving([](const std::string&) { return HttpLengthAnswer(200, kFeed); }, false));
  const std::string target = urlOf(plain, "/version.txt", false);
  TlsTestServer server(serving([&target](const std::string&) {
    return HttpAnswerOf(301, {"Location: " + target, "Content-Length: 0"}, "");
  }));
  feedAt(urlOf(server, "/version.txt"));
  const Info info = Check(TrustingGet{server.ca_file()}.function());
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Timeout);
  expectDefaults(info);
  // Only the redirect request reaches the https server; the http target is never contacted.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateCheckOverHttps, HttpFeedAddressIsRefusedWithoutARequest) {
  TlsTestServer plain(serving([](const std::string&) { return HttpLengthAnswer(200, kFeed); }, false));
  feedAt(urlOf(plain, "/version.txt", false));
  const TrustingGet get{plain.ca_file()};
  const Info info = Check(get.function());
  EXPECT_TRUE(info.Failed);
  expectDefaults(info);
  EXPECT_EQ(get.calls->load(), 0);
  EXPECT_TRUE(plain.requests().empty());
}

struct ProxyCase {
  const char* label;
  const char* noProxy;  // NO_PROXY's value
  bool wantTunnel;
};

class UpdateCheckProxy : public UpdateCheckOverHttps, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(UpdateCheckProxy, GoesThroughTheEnvironmentsProxyUnlessNoProxySaysSo) {
  const ProxyCase& c = GetParam();
  TlsTestServer server(serving([](const std::string&) { return HttpLengthAnswer(200, kFeed); }));
  test::ConnectProxy proxy;
  // HTTPS_PROXY now names the local CONNECT proxy, overriding the fixture's blank value for this
  // test.
  const test::ScopedEnvironment named("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  const test::ScopedEnvironment bypass("NO_PROXY", c.noProxy);
  feedAt(urlOf(server, "/version.txt"));
  const Info info = Check(TrustingGet{server.ca_file()}.function());
  EXPECT_TRUE(info.Fetched);
  EXPECT_EQ(info.Latest, "3.4");
  // The server answers exactly one request whether it comes through the tunnel or directly.
  EXPECT_EQ(server.requests().size(), 1u);
  if (!c.wantTunnel) {
    EXPECT_TRUE(proxy.requests().empty());
    return;
  }
  const std::string authority = std::string(kHost) + ":" + std::to_string(server.port());
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The tunnel request must be exactly one CONNECT to localhost and the server's port, with a
  // matching Host line and nothing else.
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
}

const ProxyCase kProxyCases[] = {
    {"ThroughConnect", "", true},
    {"NoProxyBypassesIt", "localhost", false},
};

INSTANTIATE_TEST_SUITE_P(Environment, UpdateCheckProxy, ::testing::ValuesIn(kProxyCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.label; });

}  // namespace
}  // namespace talvex::updater
