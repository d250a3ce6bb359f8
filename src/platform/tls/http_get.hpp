// HttpGet: one HTTP/1.1 GET, over TLS for https, blocking the caller for at most the request's time
// limit (lookup, connect, proxy, TLS, headers, body and every redirect together). It runs an
// io_context of its own on the calling thread, so a caller that starts no task can use it. The
// proxy comes from the environment: HTTPS_PROXY or HTTP_PROXY by the address's scheme, NO_PROXY, in
// either letter case; https goes through the proxy by CONNECT.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, after Host
  std::chrono::milliseconds timeLimit{8000};
  std::size_t bodyLimit = 0;  // bytes of body kept; the rest is ignored; 0: the body is closed unread
  int maxRedirects = 10;
  bool redirectMayLeaveHttps = false;  // whether an https address may be redirected to http
  std::uint16_t lowestTlsVersion = 0x0303;  // TLS 1.2, as the protocol numbers it
  std::string caFile;  // extra trusted roots (PEM), beside the system's; empty for none
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  bool overTls = false;          // the final answer came over TLS
  std::uint16_t tlsVersion = 0;  // its negotiated version (0x0303 for TLS 1.2); 0 without TLS
};

// The final answer after redirects, whatever its status (a 404 is an answer, not an error). Each
// hop is a connection of its own, closed when its answer is read; 301, 302, 303, 307 and 308 with a
// Location are followed. Failures (platform/tls/errors.hpp) carry codes callers can test: a
// time-out has kStreamTimedOut in its chain, the TLS client's kTls* codes stay in it too;
// kHttpTooManyRedirects, kHttpRedirectLeftHttps, kHttpProxyRefused, kHttpBadAnswer (a head over
// 16 KiB, a chunk-size line over 1 KiB, anything that is not HTTP/1.x) and kHttpBadRequest (an
// address or header that cannot be sent, a proxy variable that is not an http:// proxy). A name
// lookup that never answers is abandoned at the deadline and left to finish on a thread of its own;
// the call returns without waiting for it.
contracts::Result<HttpAnswer> HttpGet(const HttpGetRequest& request);

// A GET as the packages that make one take it: HttpGet outside tests, a stand-in inside them.
using HttpGetFunction = std::function<contracts::Result<HttpAnswer>(const HttpGetRequest&)>;

}  // namespace talvex::platform
