#include "updater/detail/fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "contracts/net/byte_stream.hpp"
#include "support/scoped_environment.hpp"
#include "support/scripted_http_get.hpp"
#include "updater/detail/build_settings.hpp"
#include "updater/errors.hpp"

namespace talvex::updater::detail {
namespace {

using test::ScriptedHttpGet;

constexpr const char* kFeed = "https://127.0.0.1:8443/version.txt";

TEST(FeedUrl, TakesTheEnvironmentTrimmedElseTheBuiltInFeed) {
  {
    test::ScopedEnvironment feed("TALVEX_VERSION_FEED", "  https://127.0.0.1/feed.txt \t");
    EXPECT_EQ(feedURL(), "https://127.0.0.1/feed.txt");
  }
  {
    test::ScopedEnvironment feed("TALVEX_VERSION_FEED", "");
    EXPECT_EQ(feedURL(), builtInFeedURL());
    EXPECT_TRUE(builtInFeedURL().starts_with("https://")) << builtInFeedURL();
  }
}

TEST(Fetch, AsksForAtMost8192BytesAsTalvexWithoutLeavingHttps) {
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, "v: 3.4\n"));
  // The caller's 1234 ms limit must appear unchanged in the request.
  const auto body = fetch(kFeed, get.getter(), std::chrono::milliseconds(1234));
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(*body, "v: 3.4\n");
  ASSERT_EQ(get.requests().size(), 1u);
  const platform::HttpGetRequest& request = get.requests()[0];
  EXPECT_EQ(request.url, kFeed);
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].first, "User-Agent");
  EXPECT_EQ(request.headers[0].second, "TALVEX/3.3.0-win7");
  EXPECT_EQ(request.bodyLimit, 8192u);
  EXPECT_FALSE(request.redirectMayLeaveHttps);
  EXPECT_EQ(request.timeLimit, std::chrono::milliseconds(1234));
  EXPECT_EQ(request.lowestTlsVersion, 0x0303);
}

TEST(Fetch, RefusesAnAddressThatIsNotHttpsWithoutARequest) {
  for (const char* address : {"http://127.0.0.1/version.txt", "HTTP://127.0.0.1/", "ftp://127.0.0.1/", "127.0.0.1/v",
                              " https://127.0.0.1/", ""}) {
    SCOPED_TRACE(address);
    ScriptedHttpGet get(ScriptedHttpGet::overTls(200, "v: 3.4\n"));
    const auto body = fetch(address, get.getter(), kFetchTimeLimit);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().code(), kFeedNotHttps);
    EXPECT_EQ(body.error().message(), std::string("更新地址不是 HTTPS: ") + address);
    EXPECT_TRUE(get.requests().empty());
  }
}

TEST(Fetch, AcceptsHttpsInAnyLetterCase) {
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, "v: 1"));
  EXPECT_TRUE(fetch("HTTPS://127.0.0.1/v", get.getter(), kFetchTimeLimit).ok());
}

TEST(Fetch, FailsOnAnyAnswerButA200OverTls) {
  struct Case {
    const char* name;
    ScriptedHttpGet::Outcome outcome;
    std::string message;
    int code;
  };
  const Case cases[] = {
      {"not found", ScriptedHttpGet::overTls(404, "missing"), "服务器返回状态 404", kFeedBadStatus},
      {"a redirect left unfollowed", ScriptedHttpGet::overTls(302, ""), "服务器返回状态 302", kFeedBadStatus},
      {"server error", ScriptedHttpGet::overTls(500, ""), "服务器返回状态 500", kFeedBadStatus},
      {"an answer without TLS", ScriptedHttpGet::withoutTls(200, "v: 9"), "更新应答未使用 TLS", kFeedNotOverTls},
      {"the GET's own failure passes unchanged",
       contracts::Error("Get: i/o timeout", contracts::Error("i/o timeout", contracts::kStreamTimedOut)),
       "Get: i/o timeout", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpGet get(c.outcome);
    const auto body = fetch(kFeed, get.getter(), kFetchTimeLimit);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().message(), c.message);
    EXPECT_EQ(body.error().code(), c.code);
  }
}

TEST(Fetch, ReportsTheStatusAsTheErrorsDetail) {
  ScriptedHttpGet get(ScriptedHttpGet::overTls(404, ""));
  const auto body = fetch(kFeed, get.getter(), kFetchTimeLimit);
  ASSERT_FALSE(body.ok());
  // The status code is also available as a number through detail(), alongside the text of the
  // message.
  EXPECT_EQ(body.error().detail(), 404);
}

TEST(Fetch, CutsABodyLongerThan8192Bytes) {
  // The scripted body is 8195 bytes long. The first 8192 are kept and the extra 3 are dropped
  // without an error.
  ScriptedHttpGet get(ScriptedHttpGet::overTls(200, std::string(8192, 'a') + "bcd"));
  const auto body = fetch(kFeed, get.getter(), kFetchTimeLimit);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, std::string(8192, 'a'));
}

}  // namespace
}  // namespace talvex::updater::detail
