#include "platform/tls/http_get.hpp"

namespace talvex::platform {

contracts::Result<HttpAnswer> HttpGet(const HttpGetRequest&) {
  return contracts::Error("HTTP GET is not built yet");
}

}  // namespace talvex::platform
