/*
 * Parses http and https addresses into HttpUrl, reads a redirect's Location against the address it
 * came from, and chooses from the proxy variables whether a request goes direct or through a
 * plain-HTTP proxy. ParseHttpUrl and NO_PROXY matching share parseAuthority for host and port.
 * ProxyFor walks the comma-separated NO_PROXY list through matchesEntry, which tries a CIDR range,
 * then an IP address, then a domain name. Hosts come out lower-cased, so later comparisons of them
 * are plain string comparisons.
 */
#include "platform/tls/detail/http_url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <asio/ip/address.hpp>
#include <asio/ip/network_v4.hpp>
#include <asio/ip/network_v6.hpp>

#include "contracts/format.hpp"
#include "platform/tls/detail/http_text.hpp"
#include "platform/tls/errors.hpp"

namespace talvex::platform::detail {
namespace {

using contracts::Error;
using contracts::Result;

// Space, control bytes and DEL fail the whole text; bytes above 0x7f pass.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
  });
}

// "host[:port]" or "[v6][:port]" into `url`; the port stays as it was when none is written.
bool parseAuthority(std::string_view authority, HttpUrl& url) {
  // An "@" means user information, which is refused rather than split off.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  // Bracketed form: the text between the brackets must parse as IPv6, and anything after "]" must
  // be ":port".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    asio::error_code not_v6;
    asio::ip::make_address_v6(std::string(host), not_v6);
    if (not_v6) return false;
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || (host.find(':') != std::string_view::npos && authority.front() != '[')) return false;
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits and within 1..65535: "0", "80x" and "70000" all fail.
    if (failure != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return false;
    url.port = static_cast<std::uint16_t>(value);
  }
  // Lower-cased so that matching against NO_PROXY entries and the first host compares exactly.
  url.host = AsciiLower(host);
  return true;
}

Error badUrl(std::string_view text) { return Error(contracts::Format(kHttpBadUrlFormat, text), kHttpBadRequest); }

bool isIpLiteral(const std::string& host) {
  asio::error_code not_address;
  asio::ip::make_address(host, not_address);
  return !not_address;
}

// One NO_PROXY entry against the host and port.
bool matchesEntry(std::string_view entry, const HttpUrl& url) {
  entry = TrimBlanks(entry);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  const std::string pattern = AsciiLower(entry);
  // A CIDR range first: its "/" would not parse as anything else.
  if (const std::size_t slash = pattern.find('/'); slash != std::string::npos) {
    asio::error_code wrong;
    const asio::ip::address host = asio::ip::make_address(url.host, wrong);
    if (wrong) return false;
    if (host.is_v4()) {
      const asio::ip::network_v4 range = asio::ip::make_network_v4(pattern, wrong);
      return !wrong && asio::ip::network_v4(host.to_v4(), range.prefix_length()).canonical() == range.canonical();
    }
    const asio::ip::network_v6 range = asio::ip::make_network_v6(pattern, wrong);
    return !wrong && asio::ip::network_v6(host.to_v6(), range.prefix_length()).canonical() == range.canonical();
  }
  HttpUrl wanted;
  // Zero marks "no port written", since parseAuthority leaves the port alone then; such an entry
  // matches every port.
  wanted.port = 0;
  // A bare IPv6 entry such as "::1" fails parseAuthority and is taken whole as an address, with no
  // port.
  if (!parseAuthority(pattern, wanted)) {
    // A bare IPv6 address has colons of its own.
    if (!isIpLiteral(pattern)) return false;
    wanted.host = pattern;
  }
  if (wanted.port != 0 && wanted.port != url.port) return false;
  if (isIpLiteral(wanted.host) || isIpLiteral(url.host)) {
    asio::error_code a_wrong, b_wrong;
    const auto a = asio::ip::make_address(wanted.host, a_wrong);
    const auto b = asio::ip::make_address(url.host, b_wrong);
    return !a_wrong && !b_wrong && a == b;
  }
  std::string_view domain = wanted.host;
  // ".example.com" covers "a.example.com" but not "example.com" itself.
  if (domain.front() == '.') {
    return url.host.size() > domain.size() && url.host.ends_with(domain);
  }
  // Without a dot, the name itself or a subdomain on a label boundary: "example.com" covers
  // "a.example.com" but not "badexample.com".
  if (url.host == domain) return true;
  return url.host.size() > domain.size() && url.host.ends_with(domain) &&
         url.host[url.host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string HttpUrl::Authority() const {
  // After parsing, only an IPv6 literal holds a colon, so only it gets brackets back.
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port == (https ? 443 : 80)) return name;
  return name + ":" + std::to_string(port);
}

std::string HttpUrl::HostPort() const {
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return name + ":" + std::to_string(port);
}

Result<HttpUrl> ParseHttpUrl(std::string_view text) {
  const std::string_view original = text;
  if (!printable(text)) return badUrl(original);
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return badUrl(original);
  const std::string scheme = AsciiLower(text.substr(0, scheme_end));
  HttpUrl url;
  if (scheme == "https") {
    url.https = true;
  } else if (scheme != "http") {
    return badUrl(original);
  }
  // Set before parseAuthority, which keeps it when no port is written.
  url.port = url.https ? 443 : 80;
  text.remove_prefix(scheme_end + 3);
  // The fragment goes first, so a "/" or "?" inside it cannot be taken as the start of the path.
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  const std::size_t path_start = text.find_first_of("/?");
  if (!parseAuthority(text.substr(0, path_start), url)) return badUrl(original);
  url.target = path_start == std::string_view::npos ? "/" : std::string(text.substr(path_start));
  if (url.target.front() == '?') url.target.insert(0, "/");
  return url;
}

Result<HttpUrl> ResolveRedirect(const HttpUrl& base, std::string_view location) {
  location = TrimBlanks(location);
  const auto refused = [&] {
    return Error(contracts::Format(kHttpRedirectTargetFormat, location), kHttpBadAnswer);
  };
  if (location.empty() || !printable(location)) return refused();
  if (location.find("://") != std::string_view::npos) {
    Result<HttpUrl> url = ParseHttpUrl(location);
    if (!url) return refused();
    return url;
  }
  // "//host/p" keeps the base's scheme and is parsed as a full address.
  if (location.starts_with("//")) {
    Result<HttpUrl> url = ParseHttpUrl(std::string(base.https ? "https:" : "http:") + std::string(location));
    if (!url) return refused();
    return url;
  }
  // Otherwise scheme, host and port stay the base's and only the target changes.
  HttpUrl url = base;
  if (const std::size_t hash = location.find('#'); hash != std::string_view::npos) location = location.substr(0, hash);
  if (location.front() == '/') {
    url.target = std::string(location);
  } else if (location.front() == '?') {
    // A query alone replaces the base's query and keeps its path.
    url.target = base.target.substr(0, base.target.find('?')) + std::string(location);
  } else {
    const std::string path = base.target.substr(0, base.target.find('?'));
    // Base "/a/b?q" with "c" gives "/a/c".
    url.target = path.substr(0, path.rfind('/') + 1) + std::string(location);
  }
  return url;
}

Result<std::optional<HttpUrl>> ProxyFor(const HttpUrl& url, const ProxyVariables& variables) {
  const std::string_view setting = TrimBlanks(url.https ? variables.httpsProxy : variables.httpProxy);
  // No proxy variable for this scheme means direct, and NO_PROXY is then never read.
  if (setting.empty()) return std::optional<HttpUrl>();
  std::string_view rest = variables.noProxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (matchesEntry(rest.substr(0, comma), url)) return std::optional<HttpUrl>();
    // The last entry has no comma after it; this ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  const std::string written = setting.find("://") == std::string_view::npos ? "http://" + std::string(setting)
                                                                             : std::string(setting);
  Result<HttpUrl> proxy = ParseHttpUrl(written);
  // Only a plain-HTTP proxy is spoken to; its address carries no path.
  if (!proxy || proxy->https || proxy->target != "/") {
    return Error(contracts::Format(kHttpBadProxyFormat, setting), kHttpBadRequest);
  }
  return std::optional<HttpUrl>(std::move(*proxy));
}

}  // namespace talvex::platform::detail
