// The steps of a GuardedPath's relative part, checked before anything is opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform::detail {

// The names between "/" or "\\" separators, repeated separators ignored. Fails with kLinkInPath for
// no name at all and for a "." or ".." step, which would leave the checked folders.
contracts::Result<std::vector<std::string>> guardedSteps(std::string_view below);

// The kLinkInPath refusal of `path`.
contracts::Error refusedPath(std::string_view path);

}  // namespace talvex::platform::detail
