#include "updater/detail/feed.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace talvex::updater::detail {
namespace {

using Keys = std::map<std::string, std::string>;

TEST(ParseFeed, ReadsKeyValueLines) {
  struct Case {
    const char* name;
    std::string text;
    Keys keys;
  };
  // Traces: " Pay_URL :  a " yields key "pay_url" with value "a", since both sides of the first
  // colon are trimmed. "  \xEF\xBB\xBFv: 2" loses its blanks first, then its mark. "key:   " is
  // skipped because its value is empty after trimming, and "v: #2" keeps "#2" because only a
  // leading "#" starts a comment.
  const Case cases[] = {
      {"byte-order mark, CR LF and comments",
       "\xEF\xBB\xBFv: 3.4\r\n# the site\r\nurl: https://site.test/\r\n\r\n",
       {{"v", "3.4"}, {"url", "https://site.test/"}}},
      {"blanks after the mark, and a mark on a later line",
       "\xEF\xBB\xBF  v: 1\n\xEF\xBB\xBFpay_url: shop.test\n",
       {{"v", "1"}, {"pay_url", "shop.test"}}},
      {"blanks before the mark are trimmed first", "  \xEF\xBB\xBFv: 2", {{"v", "2"}}},
      {"keys are compared in lower case, the last one wins",
       "V: 3.2\nv: 3.5\n Pay_URL :  a \n",
       {{"v", "3.5"}, {"pay_url", "a"}}},
      {"the value keeps every colon after the first", "url: https://a.test:8443/x:y", {{"url", "https://a.test:8443/x:y"}}},
      {"lines without a key, value or colon are skipped",
       ": lone value\nno colon here\nempty:\n   :x\nkey:   \n#v: 9\n",
       {}},
      {"a comment only at the start of a line", "  # v: 1\nv: #2", {{"v", "#2"}}},
      {"an empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseFeed(c.text), c.keys);
  }
}

TEST(NormalizeUrl, AddsHttpUnlessASchemeIsThere) {
  struct Case {
    std::string text;
    std::string url;
  };
  const Case cases[] = {
      {"www.site.test", "http://www.site.test"},
      {"  www.site.test/pay.html \r", "http://www.site.test/pay.html"},
      {"https://site.test/", "https://site.test/"},
      {"HTTPS://Site.Test/Down", "HTTPS://Site.Test/Down"},
      {"Http://site.test", "Http://site.test"},
      {"httpx://site.test", "http://httpx://site.test"},
      {"", ""},
      {" \t ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalizeURL(c.text), c.url);
  }
}

// The about page hands the address to the shell; one it could split or misread counts as none.
TEST(NormalizeUrl, RefusesBlanksQuotesAndControlCharacters) {
  // Every entry must come back as the empty string.
  const std::string refused[] = {
      "http://site.test/a b",
      "site.test\t/x",
      "https://site.test/\"&calc",
      "https://site.test/'x'",
      std::string("http://site.test/\0x", 19),
      "http://site.test/\x1b[0m",
      "http://site.test/\x7f",
      "http://site.test/\xc2\x85x",  // U+0085, a C1 control and a blank
      "http://site.test/\xc2\x9b",   // U+009B, a C1 control
      "http://site.test/\xc2\xa0x",  // U+00A0
      "http://site.test/\xe3\x80\x80x",  // U+3000
      "http://site.test/\r\nx",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalizeURL(text), "");
  }
}

}  // namespace
}  // namespace talvex::updater::detail
