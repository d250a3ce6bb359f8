/*
 * Checks the self-check's TLS line against a scripted getter instead of a real HTTPS request. It
 * covers how each GET outcome maps to a PASS, FAIL or SKIP item, which request the item makes,
 * which URL it takes from TALVEX_SELFCHECK_URL, and how version numbers are named. The TlsItem
 * fixture holds the page at a loopback URL for each test's lifetime. Each ScriptedHttpGet returns
 * its one scripted outcome and records every request it is handed, so the request can be checked
 * after the call.
 */
#include "selfcheck/detail/tls_item.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/scripted_http_get.hpp"

namespace talvex::selfcheck::detail {
namespace {

using test::ScriptedHttpGet;

// Every GET here is scripted, and the page a loopback one, so nothing could reach a network.
class TlsItem : public ::testing::Test {
 protected:
  test::ScopedEnvironment site_{"TALVEX_SELFCHECK_URL", "https://127.0.0.1:8443/"};
};

TEST_F(TlsItem, ReportsHowTheAnswerCame) {
  struct Case {
    const char* name;
    ScriptedHttpGet::Outcome outcome;
    Item item;
  };
  // Only the negotiated version decides a PASS, so a 404 passes too. An unnamed version such as
  // 0x7f1c is printed in hex. Any error, with or without a code, becomes SKIP with its message
  // after the common prefix.
  const Case cases[] = {
      {"over TLS 1.2", ScriptedHttpGet::overTls(200, "", 0x0303), {"PASS", "TLS 1.2", "协商版本: TLS 1.2"}},
      {"over TLS 1.3", ScriptedHttpGet::overTls(200, "", 0x0304), {"PASS", "TLS 1.2", "协商版本: TLS 1.3"}},
      {"any status counts", ScriptedHttpGet::overTls(404, "", 0x0303), {"PASS", "TLS 1.2", "协商版本: TLS 1.2"}},
      {"an unnamed version", ScriptedHttpGet::overTls(200, "", 0x7f1c), {"PASS", "TLS 1.2", "协商版本: 0x7f1c"}},
      {"redirected to http", ScriptedHttpGet::withoutTls(200, ""), {"FAIL", "TLS 1.2", "响应未使用 TLS"}},
      {"no network", contracts::Error("dial tcp 127.0.0.1:8443: connection refused"),
       {"SKIP", "TLS 1.2", "网络不可用或证书校验失败: dial tcp 127.0.0.1:8443: connection refused"}},
      {"a certificate failure", contracts::Error("TLS 证书校验失败: unknown authority"),
       {"SKIP", "TLS 1.2", "网络不可用或证书校验失败: TLS 证书校验失败: unknown authority"}},
      {"a time-out", contracts::Error("i/o timeout", 0x5302),
       {"SKIP", "TLS 1.2", "网络不可用或证书校验失败: i/o timeout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpGet get(c.outcome);
    EXPECT_EQ(tlsItem(get.getter()), c.item);
  }
}

TEST_F(TlsItem, AsksForTls12OrLaterFollowingRedirectsAndLeavingTheBodyUnread) {
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, ""));
  (void)tlsItem(get.getter());
  ASSERT_EQ(get.requests().size(), 1u);
  const platform::HttpGetRequest& request = get.requests()[0];
  EXPECT_EQ(request.url, "https://127.0.0.1:8443/");
  // 0x0303 is the number the version table below names TLS 1.2. A body limit of 0 leaves the body
  // unread. Following redirects off HTTPS lets a downgrade be reported as FAIL. Without a second
  // argument the time limit is 8000 ms.
  EXPECT_EQ(request.lowestTlsVersion, 0x0303);
  EXPECT_EQ(request.bodyLimit, 0u);
  EXPECT_EQ(request.maxRedirects, 10);
  EXPECT_TRUE(request.redirectMayLeaveHttps);
  EXPECT_EQ(request.timeLimit, std::chrono::milliseconds(8000));
  EXPECT_TRUE(request.caFile.empty());

  ScriptedHttpGet shorter(ScriptedHttpGet::overTls(200, ""));
  (void)tlsItem(shorter.getter(), std::chrono::milliseconds(300));
  EXPECT_EQ(shorter.requests()[0].timeLimit, std::chrono::milliseconds(300));
}

TEST(TlsCheckUrl, TakesTheEnvironmentOnlyWhenItIsHttps) {
  std::string builtIn;
  {
    test::ScopedEnvironment unset("TALVEX_SELFCHECK_URL", "");
    builtIn = tlsCheckURL();
  }
  EXPECT_TRUE(builtIn.starts_with("https://")) << builtIn;
  struct Case {
    std::string value;
    std::string url;
  };
  // The value is trimmed of surrounding whitespace, and its scheme is matched without regard to
  // case but kept as written. Anything that is not https, including a blank value, falls back to
  // the built-in URL.
  const Case cases[] = {
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/"},
      {"  HTTPS://127.0.0.1/check \t", "HTTPS://127.0.0.1/check"},
      {"http://127.0.0.1/", builtIn},
      {"127.0.0.1", builtIn},
      {"ftp://127.0.0.1/", builtIn},
      {"   ", builtIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    test::ScopedEnvironment site("TALVEX_SELFCHECK_URL", c.value);
    EXPECT_EQ(tlsCheckURL(), c.url);
  }
}

// Only 0x0301 to 0x0304 get names. Any other number is printed as 0x and four lowercase hex
// digits, so 0xfefd stays "0xfefd".
TEST(TlsVersionName, NamesTheFourTlsVersionsAndPrintsAnyOtherNumber) {
  struct Case {
    std::uint16_t version;
    const char* name;
  };
  const Case cases[] = {
      {0x0301, "TLS 1.0"}, {0x0302, "TLS 1.1"}, {0x0303, "TLS 1.2"}, {0x0304, "TLS 1.3"},
      {0x0300, "0x0300"},  {0x0000, "0x0000"},  {0x0305, "0x0305"},  {0xfefd, "0xfefd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tlsVersionName(c.version), c.name);
  }
}

}  // namespace
}  // namespace talvex::selfcheck::detail
