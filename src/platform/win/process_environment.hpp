// Facts of the running process that several packages read: its own image and whether it runs
// under WOW64. (Its environment is
// platform/environment.hpp.)
#pragma once

#include <string>

namespace talvex::platform::win {

// The full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

// True when this process is a 32-bit program on a 64-bit kernel (IsWow64Process of the process
// itself, never a guess from the kernel): the question behind the Sysnative folder. False in the
// 64-bit build, and when the question cannot be answered.
bool ProcessIsWow64();

}  // namespace talvex::platform::win
