// What the build names: the built-in feed address and the default addresses of a check.
#pragma once

#include <string>

#include "updater/update_check.hpp"

namespace talvex::updater::detail {

// The feed read when TALVEX_VERSION_FEED is not set.
std::string builtInFeedURL();

// Where every check starts: the program's version, the maker's site (http, root path) as site and
// download address, its shop's "/pay.html" as shop address, all flags false.
Info defaultInfo();

}  // namespace talvex::updater::detail
