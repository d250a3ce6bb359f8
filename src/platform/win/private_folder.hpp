// A folder that only Administrators and SYSTEM may touch, for files an elevated process loads.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::platform::win {

// Creates `path` and its parents. The last folder passes to Administrators and gets a protected
// access list that grants Administrators and SYSTEM full control and nobody else anything, also
// when it already existed (which resets what its files inherit). Fails with "mkdir <path>: <reason>" or
// "protect <path>: <the system's text>".
contracts::Status CreatePrivateDirectory(std::string_view path);

}  // namespace talvex::platform::win
