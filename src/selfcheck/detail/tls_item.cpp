/*
 * Builds the self-check's TLS line. tlsCheckURL picks the page, and tlsItem sends one GET for it
 * through the given function. tlsItem then maps the answer to SKIP, FAIL or PASS, with
 * tlsVersionName turning the negotiated version number into the PASS detail.
 */
#include "selfcheck/detail/tls_item.hpp"

#include <string>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/environment.hpp"
#include "selfcheck/errors.hpp"

namespace talvex::selfcheck::detail {

std::string tlsCheckURL() {
  const std::string fromEnvironment(contracts::TrimSpace(platform::EnvironmentVariable("TALVEX_SELFCHECK_URL")));
  if (contracts::HasPrefixFoldASCII(fromEnvironment, "https://")) return fromEnvironment;
  return TALVEX_SELFCHECK_SITE;
}

Item tlsItem(const platform::HttpGetFunction& get, std::chrono::milliseconds timeLimit) {
  platform::HttpGetRequest request;
  request.url = tlsCheckURL();
  request.timeLimit = timeLimit;
  request.bodyLimit = 0;
  // Up to ten redirects are followed before the GET gives up as a failed request.
  request.maxRedirects = 10;
  // A site that sends its visitors to http is exactly what the line must report.
  request.redirectMayLeaveHttps = true;
  request.lowestTlsVersion = 0x0303;
  const contracts::Result<platform::HttpAnswer> answer = get(request);
  // The item starts as SKIP, so a GET that fails in any way leaves it SKIP with the error's text.
  Item item{std::string(kSkip), std::string(kTlsItemName), {}};
  if (!answer) {
    item.Detail = std::string(kTlsUnreachablePrefix) + answer.error().message();
    return item;
  }
  // Reached when the final answer, after any redirects, came over plain http.
  if (!answer->overTls) {
    item.Status = kFail;
    item.Detail = kTlsNotUsed;
    return item;
  }
  item.Status = kPass;
  item.Detail = std::string(kTlsNegotiatedPrefix) + tlsVersionName(answer->tlsVersion);
  return item;
}

// For example, 0x0303 gives "TLS 1.2"; any value outside the four cases goes through
// kTlsUnknownVersionFormat.
std::string tlsVersionName(std::uint16_t version) {
  switch (version) {
    case 0x0301: return "TLS 1.0";
    case 0x0302: return "TLS 1.1";
    case 0x0303: return "TLS 1.2";
    case 0x0304: return "TLS 1.3";
    default: return contracts::Format(kTlsUnknownVersionFormat, version);
  }
}

}  // namespace talvex::selfcheck::detail
