// The user's home folder: USERPROFILE, else the profile folder the shell knows, on Windows
// (win/home_folder_win.cpp); HOME elsewhere (posix/home_folder_posix.cpp).
#pragma once

#include <string>

namespace talvex::platform {

// The home folder as UTF-8; empty when the system names none.
std::string HomeFolder();

}  // namespace talvex::platform
