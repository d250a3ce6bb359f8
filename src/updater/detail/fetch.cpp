/*
 * Finds the feed's address and reads it with one GET over HTTPS. The address is checked before the
 * request, and the answer's status and TLS flag after it; then the body, capped at kFeedBodyLimit,
 * goes back to the caller.
 */
#include "updater/detail/fetch.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "appversion/version.hpp"
#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/environment.hpp"
#include "updater/detail/build_settings.hpp"
#include "updater/errors.hpp"

namespace talvex::updater::detail {

std::string feedURL() {
  const std::string fromEnvironment(contracts::TrimSpace(platform::EnvironmentVariable("TALVEX_VERSION_FEED")));
  // A blank value counts as unset, so the build's feed is used.
  if (!fromEnvironment.empty()) return fromEnvironment;
  return builtInFeedURL();
}

contracts::Result<std::string> fetch(std::string_view address, const platform::HttpGetFunction& get,
                                     std::chrono::milliseconds timeLimit) {
  // The check ignores letter case and runs before any request is made.
  if (!contracts::HasPrefixFoldASCII(address, "https://")) {
    return contracts::Error(contracts::Format(kFeedNotHttpsFormat, address), kFeedNotHttps);
  }
  platform::HttpGetRequest request;
  request.url = std::string(address);
  request.headers.emplace_back("User-Agent", "TALVEX/" + std::string(appversion::kVersion));
  request.timeLimit = timeLimit;
  request.bodyLimit = kFeedBodyLimit;
  request.redirectMayLeaveHttps = false;
  contracts::Result<platform::HttpAnswer> answer = get(request);
  // A failure of the GET, a time-out included, is passed on unchanged.
  if (!answer) return std::move(answer).error();
  if (answer->status != 200) {
    return contracts::Error(contracts::Format(kFeedBadStatusFormat, answer->status), kFeedBadStatus, answer->status);
  }
  // Checked after the status, so a non-200 answer reports its status even when it did not come
  // over TLS.
  if (!answer->overTls) return contracts::Error(std::string(kFeedNotOverTlsText), kFeedNotOverTls);
  std::string body = std::move(answer->body);
  // The body is cut to the limit even if the GET returned more.
  if (body.size() > kFeedBodyLimit) body.resize(kFeedBodyLimit);
  return body;
}

}  // namespace talvex::updater::detail
