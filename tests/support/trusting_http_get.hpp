// TrustingHttpGet: the real platform::HttpGet for a package's GET seam, trusting a test CA besides
// the system's roots, so a package's interop and Wine tests reach a local HTTPS server (such as
// TlsTestServer, whose ca_file() it takes) through the GET it ships with.
#pragma once

#include <string>
#include <utility>

#include "platform/tls/http_get.hpp"

namespace talvex::test {

// Every request goes to HttpGet as asked, with `caFile` (PEM) as its extra roots.
inline platform::HttpGetFunction TrustingHttpGet(std::string caFile) {
  return [caFile = std::move(caFile)](const platform::HttpGetRequest& request) {
    platform::HttpGetRequest trusted = request;
    trusted.caFile = caFile;
    return platform::HttpGet(trusted);
  };
}

}  // namespace talvex::test
