// The data resources (RCDATA) the build links into the running executable.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform::win {

// A copy of the RCDATA resource named `name` (the identifier of the resource script). Fails with
// "FindResourceW: <the system's text>", code kResourceNotFound, when there is none, or with
// "LoadResource: <the system's text>".
contracts::Result<std::vector<std::uint8_t>> ReadResource(std::string_view name);

}  // namespace talvex::platform::win
