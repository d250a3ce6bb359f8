// A fact of the running process that several packages read: its own image. (Its environment is
// platform/environment.hpp.)
#pragma once

#include <string>

namespace talvex::platform::win {

// The full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

}  // namespace talvex::platform::win
