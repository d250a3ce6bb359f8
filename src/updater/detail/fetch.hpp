// Reading the feed: where it is and the one GET that reads it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "updater/update_check.hpp"

namespace talvex::updater::detail {

// Bytes of the feed that are read; the rest is ignored.
inline constexpr std::size_t kFeedBodyLimit = 8192;

// TALVEX_VERSION_FEED without surrounding blanks when set, else the build's feed.
std::string feedURL();

// The body of a GET of `address` (at most kFeedBodyLimit bytes) with "User-Agent: TALVEX/<version>",
// over verified HTTPS only: an address that is not https fails before any request (kFeedNotHttps),
// a redirect may not leave https, and an answer not over TLS fails (kFeedNotOverTls), because the
// about page hands the feed's addresses to the shell. A status other than 200 fails with
// "服务器返回状态 %d" (kFeedBadStatus); a time-out with the GET's kStreamTimedOut.
contracts::Result<std::string> fetch(std::string_view address, const platform::HttpGetFunction& get,
                                     std::chrono::milliseconds timeLimit);

}  // namespace talvex::updater::detail
