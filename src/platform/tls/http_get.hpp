// HttpGet: one HTTP/1.1 GET, over TLS for https, blocking the caller for at most the request's time
// limit (lookup, connect, proxy, TLS, headers, body and every redirect together). It runs an
// io_context of its own on the calling thread, so a caller that starts no task can use it. The
// proxy comes from the environment: HTTPS_PROXY or HTTP_PROXY by the address's scheme, NO_PROXY, in
// either letter case; https goes through the proxy by CONNECT.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The final answer after redirects, whatever its status. A time-out fails with kStreamTimedOut.
contracts::Result<HttpAnswer> HttpGet(const HttpGetRequest& request);

}  // namespace talvex::platform
