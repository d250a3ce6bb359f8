// The update check: reads the latest published version and the maker's addresses from a text feed
// and says whether that version is newer than the program's own.
#pragma once

#include <chrono>
#include <string>

#include "contracts/result.hpp"
#include "platform/tls/http_get.hpp"

namespace talvex::updater {

// The result of one check. Every field starts at its default (the program's own version, the
// built-in addresses, all flags false); only a feed with a valid version replaces them.
struct Info {
  std::string Latest;       // the feed's version text; the program's own when the check failed
  std::string SiteURL;      // the addresses the about page opens
  std::string PayURL;
  std::string DownloadURL;
  bool HasUpdate = false;   // Latest is newer than the program's version
  bool Fetched = false;     // the feed was read and held a valid version
  bool Failed = false;      // the check did not succeed
  bool Timeout = false;     // it failed because the request ran out of time
};

// The whole request, connection to body, is given up after this.
inline constexpr std::chrono::milliseconds kFetchTimeLimit{8000};

// The check over the network: the feed of feedURL, through platform::HttpGet. Never fails: every
// failure ends in Failed (and Timeout) with the defaults. Blocks the caller for up to the time
// limit; keeps no state, so it may run on any thread.
Info Check();
// The same through `get`, with `timeLimit` as the request's overall limit.
Info Check(const platform::HttpGetFunction& get, std::chrono::milliseconds timeLimit = kFetchTimeLimit);

}  // namespace talvex::updater
