// Addresses, redirect targets and the proxy chosen from the environment's variables.
#include "platform/tls/detail/http_url.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/tls/errors.hpp"

namespace talvex::platform::detail {
namespace {

// The parts expected from one address. host, port and target are checked only when ok is true.
struct UrlCase {
  const char* label;
  const char* text;
  bool ok;
  bool https;
  const char* host;
  int port;
  const char* target;
};

class HttpUrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlParse, SplitsOrRefuses) {
  const UrlCase& c = GetParam();
  contracts::Result<HttpUrl> url = ParseHttpUrl(c.text);
  ASSERT_EQ(url.ok(), c.ok) << c.text;
  if (!c.ok) {
    // Every refused address must carry kHttpBadRequest, whatever part of it was wrong.
    EXPECT_TRUE(url.error().has(kHttpBadRequest));
    return;
  }
  EXPECT_EQ(url->https, c.https);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->target, c.target);
}

// Scheme and host are lowercased. The port defaults from the scheme (443 for https, 80 for http).
// The fragment is dropped, a missing path becomes "/", and a bare query gets a leading "/". IPv6
// hosts lose their brackets. User information, port 0, port 65536, a blank in the host, and an
// empty host are all refused.
const UrlCase kUrlCases[] = {
    {"HttpsDefaults", "https://Example.COM", true, true, "example.com", 443, "/"},
    {"HttpWithPortAndQuery", "http://a.test:8080/p/q?x=1#frag", true, false, "a.test", 8080, "/p/q?x=1"},
    {"QueryWithoutPath", "http://a.test?x", true, false, "a.test", 80, "/?x"},
    {"Ipv6Literal", "https://[::1]:8443/", true, true, "::1", 8443, "/"},
    {"OtherScheme", "ftp://a.test/", false, false, "", 0, ""},
    {"NoScheme", "a.test/", false, false, "", 0, ""},
    {"UserInformation", "http://user@a.test/", false, false, "", 0, ""},
    {"PortZero", "http://a.test:0/", false, false, "", 0, ""},
    {"PortTooLarge", "http://a.test:65536/", false, false, "", 0, ""},
    {"Blank", "http://a test/", false, false, "", 0, ""},
    {"NoHost", "http:///p", false, false, "", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Addresses, HttpUrlParse, ::testing::ValuesIn(kUrlCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.label; });

// Authority leaves out a port equal to the scheme's default and brackets an IPv6 host again.
// HostPort keeps the default port: "a.test:443".
TEST(HttpUrl, AuthorityOmitsTheSchemesOwnPort) {
  EXPECT_EQ(ParseHttpUrl("https://a.test:443/")->Authority(), "a.test");
  EXPECT_EQ(ParseHttpUrl("https://a.test:8443/")->Authority(), "a.test:8443");
  EXPECT_EQ(ParseHttpUrl("http://[::1]/")->Authority(), "[::1]");
  EXPECT_EQ(ParseHttpUrl("https://a.test/")->HostPort(), "a.test:443");
}

struct RedirectCase {
  const char* label;
  const char* location;
  const char* want;  // scheme://authority + target, or empty for a refusal
};

// Rebuilds an address as one string, so a redirect can be compared against a single expected text.
std::string written(const HttpUrl& url) { return (url.https ? "https://" : "http://") + url.Authority() + url.target; }

class HttpRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(HttpRedirect, ResolvesAgainstTheBase) {
  const RedirectCase& c = GetParam();
  // The base has a directory, a page and a query, so each relative form shows what it keeps.
  // "next?z" replaces the page and query; "?z=2" keeps the path and replaces only the query.
  const HttpUrl base = *ParseHttpUrl("https://a.test/dir/page?q=1");
  contracts::Result<HttpUrl> next = ResolveRedirect(base, c.location);
  // An empty want marks a location that must be refused with kHttpBadAnswer.
  if (*c.want == '\0') {
    ASSERT_FALSE(next.ok());
    EXPECT_TRUE(next.error().has(kHttpBadAnswer));
    return;
  }
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_EQ(written(*next), c.want);
}

// SchemeRelative takes https from the base. A location of only blanks is refused, like one with a
// scheme other than http or https.
const RedirectCase kRedirectCases[] = {
    {"Absolute", "http://b.test:81/x", "http://b.test:81/x"},
    {"SchemeRelative", "//b.test/x", "https://b.test/x"},
    {"AbsolutePath", "/other", "https://a.test/other"},
    {"RelativePath", "next?z", "https://a.test/dir/next?z"},
    {"QueryOnly", "?z=2", "https://a.test/dir/page?z=2"},
    {"FragmentDropped", "/x#part", "https://a.test/x"},
    {"OtherScheme", "ftp://b.test/", ""},
    {"Empty", "  ", ""},
};

INSTANTIATE_TEST_SUITE_P(Locations, HttpRedirect, ::testing::ValuesIn(kRedirectCases),
                         [](const ::testing::TestParamInfo<RedirectCase>& info) { return info.param.label; });

// Judged by the cases, the three variables are the https proxy, the http proxy and the no-proxy
// list, in that order.
struct ProxyCase {
  const char* label;
  const char* url;
  ProxyVariables variables;
  const char* want;  // the proxy's host:port, "" for direct, "!" for an error
};

class HttpProxyChoice : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(HttpProxyChoice, PicksByTheSchemeAndNoProxy) {
  const ProxyCase& c = GetParam();
  // ProxyFor gives an error, no value for a direct connection, or the proxy's address; only
  // HostPort is compared.
  contracts::Result<std::optional<HttpUrl>> proxy = ProxyFor(*ParseHttpUrl(c.url), c.variables);
  if (std::string(c.want) == "!") {
    ASSERT_FALSE(proxy.ok());
    EXPECT_TRUE(proxy.error().has(kHttpBadRequest));
    return;
  }
  ASSERT_TRUE(proxy.ok()) << proxy.error().message();
  // A direct connection compares as "", so a case expecting a proxy fails if the target was
  // bypassed.
  EXPECT_EQ(proxy->has_value() ? (*proxy)->HostPort() : "", c.want);
}

// A proxy without a scheme is taken as http, with port 80 by default. NO_PROXY "*" bypasses all
// targets. A bare domain covers itself and its subdomains at a dot, but not ba.test. A leading dot
// covers only subdomains. Addresses and CIDR ranges match IP hosts, and an entry's port must equal
// the target's. Loopback is not bypassed unless listed. socks5 and https proxies are refused.
const ProxyCase kProxyCases[] = {
    {"HttpsUsesHttpsProxy", "https://a.test/", {"p.test:3128", "q.test:1", ""}, "p.test:3128"},
    {"HttpUsesHttpProxy", "http://a.test/", {"p.test:3128", "http://q.test:1", ""}, "q.test:1"},
    {"ProxyPortDefaultsTo80", "https://a.test/", {"http://p.test", "", ""}, "p.test:80"},
    {"NoneSet", "https://a.test/", {"", "", ""}, ""},
    {"NoProxyStar", "https://a.test/", {"p.test:1", "", "*"}, ""},
    {"NoProxyDomainCoversSubdomains", "https://x.a.test/", {"p.test:1", "", "b.test, a.test"}, ""},
    {"NoProxyDomainItself", "https://a.test/", {"p.test:1", "", "a.test"}, ""},
    {"NoProxyDotOnlySubdomains", "https://a.test/", {"p.test:1", "", ".a.test"}, "p.test:1"},
    {"NoProxyNotASuffixOfAName", "https://ba.test/", {"p.test:1", "", "a.test"}, "p.test:1"},
    {"NoProxyAddress", "https://127.0.0.1:9/", {"p.test:1", "", "127.0.0.1"}, ""},
    {"NoProxyCidr", "https://127.0.0.5:9/", {"p.test:1", "", "127.0.0.0/8"}, ""},
    {"NoProxyCidrV6", "https://[::1]:9/", {"p.test:1", "", "::/64"}, ""},
    {"NoProxyPortMustMatch", "https://a.test:8443/", {"p.test:1", "", "a.test:443"}, "p.test:1"},
    {"LoopbackNotExemptByItself", "https://127.0.0.1:9/", {"127.0.0.1:1", "", ""}, "127.0.0.1:1"},
    {"SocksProxyRefused", "https://a.test/", {"socks5://p.test:1", "", ""}, "!"},
    {"HttpsProxyRefused", "https://a.test/", {"https://p.test:1", "", ""}, "!"},
};

INSTANTIATE_TEST_SUITE_P(Environment, HttpProxyChoice, ::testing::ValuesIn(kProxyCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.label; });

}  // namespace
}  // namespace talvex::platform::detail
