// The start-with-Windows value of the current user. Windows builds only: the definition lives in
// win/autostart_api.cpp.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::winapi {

// Writes (enable) or deletes (disable) the string value `name` under the current user's key
// Software\Microsoft\Windows\CurrentVersion\Run; the value holds `executable` in double quotes, so
// a path with spaces starts as one program. The key is never created: failing to open it, to write,
// or to delete (other than "the value does not exist", which is success) returns the system's error.
contracts::Status SetAutoStart(std::string_view name, std::string_view executable, bool enable);

}  // namespace talvex::winapi
