// The program's version text and the form shown to users.
#pragma once

#include <string_view>

namespace talvex::appversion {

inline constexpr std::string_view kVersion = "3.3.0-win7";

// The version up to its first "-": "3.3.0".
std::string_view DisplayVersion();

}  // namespace talvex::appversion
