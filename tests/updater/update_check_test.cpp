/*
 * Tests Check, which reads the feed address from TALVEX_VERSION_FEED, fetches it through the HTTP
 * GET function it is given, parses "key: value" lines and returns an Info. ScriptedHttpGet
 * supplies that function: it gives back one scripted outcome (a status and body, over TLS or not,
 * or an error) and records each request's address and time limit. A check that fails in transport,
 * status, TLS or version returns detail::defaultInfo() with Failed set and Fetched clear, and sets
 * Timeout only for a timed-out stream. No address from a feed is used unless the feed also holds a
 * valid version.
 */
#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "contracts/net/byte_stream.hpp"
#include "support/scoped_environment.hpp"
#include "support/scripted_http_get.hpp"
#include "updater/detail/build_settings.hpp"

namespace talvex::updater {
namespace {

using test::ScriptedHttpGet;

// Every check reads a loopback feed address, so nothing here could reach a network even by mistake.
class UpdateCheck : public ::testing::Test {
 protected:
  // A member, so every TEST_F body runs with this https address set;
  // PassesTheTimeLimitToTheRequest checks that Check requests exactly this address.
  test::ScopedEnvironment feed_{"TALVEX_VERSION_FEED", "https://127.0.0.1:8443/version.txt"};
};

// What a check that found nothing reports: the build's defaults.
void expectDefaults(const Info& info) {
  const Info defaults = detail::defaultInfo();
  // Latest is held to the literal version text, while the three addresses are compared with
  // whatever defaultInfo builds.
  EXPECT_EQ(info.Latest, "3.3.0-win7");
  EXPECT_EQ(info.SiteURL, defaults.SiteURL);
  EXPECT_EQ(info.PayURL, defaults.PayURL);
  EXPECT_EQ(info.DownloadURL, defaults.DownloadURL);
  EXPECT_FALSE(info.HasUpdate);
  EXPECT_FALSE(info.Fetched);
}

TEST(DefaultInfo, IsTheProgramsVersionAndTheMakersHttpAddresses) {
  const Info info = detail::defaultInfo();
  EXPECT_EQ(info.Latest, "3.3.0-win7");
  EXPECT_TRUE(info.SiteURL.starts_with("http://")) << info.SiteURL;
  EXPECT_TRUE(info.SiteURL.ends_with("/")) << info.SiteURL;
  EXPECT_EQ(info.SiteURL.find('/', 7), info.SiteURL.size() - 1) << "root path only: " << info.SiteURL;
  EXPECT_EQ(info.DownloadURL, info.SiteURL);
  EXPECT_TRUE(info.PayURL.starts_with("http://")) << info.PayURL;
  EXPECT_TRUE(info.PayURL.ends_with("/pay.html")) << info.PayURL;
  EXPECT_FALSE(info.HasUpdate || info.Fetched || info.Failed || info.Timeout);
}

TEST_F(UpdateCheck, ReadsTheFeedsVersionAndAddresses) {
  struct Case {
    const char* name;
    std::string feed;
    std::string latest;
    bool hasUpdate;
    std::string site;      // empty: the default stays
    std::string pay;
    std::string download;
  };
  const Case cases[] = {
      {"byte-order mark, CR LF and comments",
       "\xEF\xBB\xBFv: 3.4\r\n# shop below\r\npay_url: https://shop.test/pay.html\r\n", "3.4", true, "",
       "https://shop.test/pay.html", ""},
      {"the key in capitals", "V: 3.4\n", "3.4", true, "", "", ""},
      {"3.3.0 is the program's own version", "v: 3.3.0", "3.3.0", false, "", "", ""},
      {"3.3 too", "v: 3.3", "3.3", false, "", "", ""},
      {"3.3.0.1 is newer", "v: 3.3.0.1", "3.3.0.1", true, "", "", ""},
      {"3.10 is newer", "v: 3.10", "3.10", true, "", "", ""},
      {"an older one", "v: 3.2.9", "3.2.9", false, "", "", ""},
      {"a pre-release text reads as its numbers", "v: v3.4.0-beta", "v3.4.0-beta", true, "", "", ""},
      {"the second v line wins", "v: 3.5\nv: 3.2\n", "3.2", false, "", "", ""},
      {"a version 0.0.1 is valid", "v: 0.0.1", "0.0.1", false, "", "", ""},
      {"an address without a scheme gets http",
       "v: 3.4\nurl: www.site.test\n", "3.4", true, "http://www.site.test", "", ""},
      {"a scheme in capitals stays as written",
       "v: 3.4\nurl: HTTPS://Site.Test/\n", "3.4", true, "HTTPS://Site.Test/", "", ""},
      {"dwon_url over down_url",
       "v: 3.4\ndown_url: https://b.test/\ndwon_url: https://a.test/\n", "3.4", true, "", "", "https://a.test/"},
      {"down_url alone",
       "v: 3.4\ndown_url: https://b.test/\n", "3.4", true, "", "", "https://b.test/"},
      {"an empty dwon_url line is no dwon_url",
       "v: 3.4\ndwon_url:\ndown_url: https://b.test/\n", "3.4", true, "", "", "https://b.test/"},
      {"an address the shell could misread keeps the default",
       "v: 3.4\nurl: https://site.test/\" evil\n", "3.4", true, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpGet get(ScriptedHttpGet::overTls(200, c.feed));
    const Info info = Check(get.getter());
    const Info defaults = detail::defaultInfo();
    EXPECT_TRUE(info.Fetched);
    EXPECT_FALSE(info.Failed);
    EXPECT_FALSE(info.Timeout);
    EXPECT_EQ(info.Latest, c.latest);
    EXPECT_EQ(info.HasUpdate, c.hasUpdate);
    EXPECT_EQ(info.SiteURL, c.site.empty() ? defaults.SiteURL : c.site);
    EXPECT_EQ(info.PayURL, c.pay.empty() ? defaults.PayURL : c.pay);
    EXPECT_EQ(info.DownloadURL, c.download.empty() ? defaults.DownloadURL : c.download);
  }
}

TEST_F(UpdateCheck, AFeedWithoutAValidVersionFailsAndKeepsEveryDefault) {
  // "v0", whose only number is zero, fails like an absent, empty, blank or wordy version, although
  // "0.0.1" above is accepted; the url lines these feeds carry are not taken either.
  const char* const feeds[] = {
      "url: https://site.test/\npay_url: https://shop.test/\n",  // no v
      "v:\nurl: https://site.test/\n",                           // empty
      "v:   \t\ndwon_url: https://a.test/\n",                    // blank
      "v: latest\nurl: https://site.test/\n",                    // a word
      "v: v0\nurl: https://site.test/\n",                        // v and 0
      "",
  };
  for (const char* feed : feeds) {
    SCOPED_TRACE(feed);
    ScriptedHttpGet get(ScriptedHttpGet::overTls(200, feed));
    const Info info = Check(get.getter());
    EXPECT_TRUE(info.Failed);
    EXPECT_FALSE(info.Timeout);
    expectDefaults(info);
  }
}

TEST_F(UpdateCheck, AFailedFetchFailsAndOnlyATimeOutSetsTimeout) {
  struct Case {
    const char* name;
    ScriptedHttpGet::Outcome outcome;
    bool timeout;
  };
  // "no TLS" is a 200 answer with a valid newer feed that still fails; the last case wraps the
  // timed-out error inside another one, and Timeout is still set.
  const Case cases[] = {
      {"not found", ScriptedHttpGet::overTls(404, "v: 9.9\n"), false},
      {"broken connection", contracts::Error("read tcp: connection reset by peer"), false},
      {"no TLS", ScriptedHttpGet::withoutTls(200, "v: 9.9\n"), false},
      {"time-out", contracts::Error("i/o timeout", contracts::kStreamTimedOut), true},
      {"time-out beneath another error",
       contracts::Error("Get: i/o timeout", contracts::Error("i/o timeout", contracts::kStreamTimedOut)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpGet get(c.outcome);
    const Info info = Check(get.getter());
    EXPECT_TRUE(info.Failed);
    EXPECT_EQ(info.Timeout, c.timeout);
    expectDefaults(info);
  }
}

TEST_F(UpdateCheck, PassesTheTimeLimitToTheRequest) {
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, "v: 3.4"));
  (void)Check(get.getter(), std::chrono::milliseconds(250));
  // One check makes one request, to the fixture's address, with the 250 ms passed in; a check
  // given no limit sends 8000 ms.
  ASSERT_EQ(get.requests().size(), 1u);
  EXPECT_EQ(get.requests()[0].url, "https://127.0.0.1:8443/version.txt");
  EXPECT_EQ(get.requests()[0].timeLimit, std::chrono::milliseconds(250));
  ScriptedHttpGet byDefault(ScriptedHttpGet::overTls(200, "v: 3.4"));
  (void)Check(byDefault.getter());
  EXPECT_EQ(byDefault.requests()[0].timeLimit, std::chrono::milliseconds(8000));
}

TEST(UpdateCheckFeed, AnHttpFeedAddressFailsWithoutARequest) {
  // A plain TEST, so the fixture's https address is not set; with this http address Check must
  // fail before asking the getter for anything, even though the scripted answer is a valid newer
  // feed.
  test::ScopedEnvironment feed("TALVEX_VERSION_FEED", "http://127.0.0.1/version.txt");
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, "v: 9.9\nurl: http://127.0.0.1/\n"));
  const Info info = Check(get.getter());
  EXPECT_TRUE(info.Failed);
  EXPECT_FALSE(info.Timeout);
  expectDefaults(info);
  EXPECT_TRUE(get.requests().empty());
}

TEST_F(UpdateCheck, ReadsTheFirst8192BytesAndTheLineTheCutSplits) {
  // The "#" starts the padding line, so the x's that follow form a comment.
  const std::string head = "v: 3.4\n#";
  const std::string tail = "\nurl: https://cut.test/abcdef\n";
  // The cut falls right after "abc".
  const std::size_t padding = 8192 - head.size() - (tail.size() - 4);
  // head is 8 bytes and tail 30, so padding is 8192 - 8 - 26 = 8158, and byte 8192 is the 26th
  // byte of tail.
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, head + std::string(padding, 'x') + tail));
  const Info info = Check(get.getter());
  EXPECT_TRUE(info.Fetched);
  // The partial last line is still parsed, which gives the address cut short.
  EXPECT_EQ(info.SiteURL, "https://cut.test/abc");
}

}  // namespace
}  // namespace talvex::updater
