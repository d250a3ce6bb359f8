// The parts of an http or https address, a redirect's target against it, and the choice of proxy
// from the environment's variables: what HttpGet decides before it opens a connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::platform::detail {

struct HttpUrl {
  bool https = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  std::string target;  // path and query, at least "/"; never the fragment

  // host, or [host] for an IPv6 literal, with ":port" when it is not the scheme's own.
  std::string Authority() const;
  std::string HostPort() const;  // host:port always, as CONNECT names it
};

// Only http:// and https:// addresses with a host; user information is refused.
contracts::Result<HttpUrl> ParseHttpUrl(std::string_view text);
// `location` (absolute, scheme-relative, absolute-path or relative) read against `base`.
contracts::Result<HttpUrl> ResolveRedirect(const HttpUrl& base, std::string_view location);

struct ProxyVariables {
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
};

// The proxy for `url`, or nullopt to go direct. A proxy is written "host:port" or
// "http://host[:port]" (port 80 by default); NO_PROXY lists "*", host names (each also covering its
// subdomains; a leading "." covers only those), IP addresses and CIDR ranges, each optionally with
// ":port". Loopback addresses are not exempt by themselves.
contracts::Result<std::optional<HttpUrl>> ProxyFor(const HttpUrl& url, const ProxyVariables& variables);

}  // namespace talvex::platform::detail
