// Facts of the running process that several packages read: its environment and its own image.
#pragma once

#include <string>
#include <string_view>

namespace talvex::platform::win {

// The value of the environment variable `name`; empty when it is missing or set to nothing.
std::string EnvironmentVariable(std::string_view name);

// The full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

}  // namespace talvex::platform::win
