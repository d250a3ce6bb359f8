// The update check on Schannel against openssl s_server on the Linux host, which
// scripts/with-tls-servers.sh starts around this binary and names in TALVEX_TEST_TLS_* variables;
// the test CA is trusted through the request's CA file. The served feed's body is the one
// tests/updater/CMakeLists.txt puts in TALVEX_TEST_TLS_FEED_BODY.
#include "updater/update_check.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/tls/http_get.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "support/trusting_http_get.hpp"
#include "updater/detail/build_settings.hpp"

namespace talvex::updater {
namespace {

using platform::EnvironmentVariable;

// Must equal TALVEX_TEST_TLS_FEED_BODY byte for byte; ReadsTheServedFeed asserts this first, so a
// change on either side stops the test there.
constexpr char kServedFeed[] =
    "# served by scripts/with-tls-servers.sh\n"
    "v: 3.4\n"
    "url: https://site.test/\n"
    "pay_url: https://shop.test/pay.html\n"
    "dwon_url: https://down.test/setup.exe\n";

// The CA file comes from TALVEX_TEST_TLS_CA_FILE and is read at each call.
platform::HttpGetFunction trustingTheTestCa() {
  return test::TrustingHttpGet(EnvironmentVariable("TALVEX_TEST_TLS_CA_FILE"));
}

class SchannelUpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the server's address, every test skips rather than fails.
    if (EnvironmentVariable("TALVEX_TEST_TLS_URL").empty()) {
      TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
    }
  }

  static Info checkOf(const std::string& url) {
    // The guard lives until Check has returned, so the feed address is set only for this one
    // check.
    const test::ScopedEnvironment feed("TALVEX_VERSION_FEED", url);
    return Check(trustingTheTestCa());
  }

 private:
  // No proxy of the machine may take part.
  test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  // Both spellings are emptied for each test.
  test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
};

TEST_F(SchannelUpdateCheck, ReadsTheServedFeed) {
  ASSERT_EQ(EnvironmentVariable("TALVEX_TEST_TLS_FEED_BODY"), kServedFeed)
      << "the feed tests/updater/CMakeLists.txt serves and this test expects differ";
  const Info info = checkOf(EnvironmentVariable("TALVEX_TEST_TLS_URL") + "feed");
  EXPECT_TRUE(info.Fetched);
  EXPECT_FALSE(info.Failed);
  EXPECT_FALSE(info.Timeout);
  EXPECT_EQ(info.Latest, "3.4");
  EXPECT_TRUE(info.HasUpdate);
  EXPECT_EQ(info.SiteURL, "https://site.test/");
  EXPECT_EQ(info.PayURL, "https://shop.test/pay.html");
  EXPECT_EQ(info.DownloadURL, "https://down.test/setup.exe");
}

TEST_F(SchannelUpdateCheck, FailsWithTheDefaultsWhenTheFeedCannotBeRead) {
  const std::string base = EnvironmentVariable("TALVEX_TEST_TLS_URL");
  std::string wrongName = base;
  // TALVEX_TEST_TLS_URL must contain "localhost" (9 characters); on npos, replace throws
  // std::out_of_range. The same server is then reached by an address its certificate does not
  // carry.
  wrongName.replace(wrongName.find("localhost"), 9, "127.0.0.1");
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"a 404", base + "missing"},
      {"an answer without a version", base + "ok"},
      {"a TLS 1.1-only server", EnvironmentVariable("TALVEX_TEST_TLS11_URL") + "feed"},
      {"a name the certificate does not carry", wrongName + "feed"},
      {"a closed port", "https://localhost:" + EnvironmentVariable("TALVEX_TEST_TLS_CLOSED_PORT") + "/feed"},
  };
  const Info defaults = detail::defaultInfo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Info info = checkOf(c.url);
    EXPECT_TRUE(info.Failed);
    EXPECT_FALSE(info.Timeout);
    // Fetched stays false even for the 404 and the versionless answer, which both arrive over TLS.
    EXPECT_FALSE(info.Fetched);
    EXPECT_EQ(info.Latest, "3.3.0-win7");
    EXPECT_EQ(info.SiteURL, defaults.SiteURL);
    EXPECT_EQ(info.PayURL, defaults.PayURL);
    EXPECT_EQ(info.DownloadURL, defaults.DownloadURL);
  }
}

}  // namespace
}  // namespace talvex::updater
