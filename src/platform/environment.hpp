// The process's environment variables, read as the system holds them (UTF-16 on Windows) and handed
// on as UTF-8. One implementation per platform: win/environment_win.cpp, posix/environment_posix.cpp.
#pragma once

#include <string>
#include <string_view>

namespace talvex::platform {

// The value of the environment variable `name`; empty when it is missing or set to nothing. Read at
// every call, from any thread.
std::string EnvironmentVariable(std::string_view name);

}  // namespace talvex::platform
