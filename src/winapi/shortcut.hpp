// Resolving shell shortcuts (.lnk files) to the file they point at. Windows builds only: the
// definition lives in win/shortcut_api.cpp.
#pragma once

#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::winapi {

// The target path of the shortcut file at `path`, through the shell's link object, without any user
// interface. Uses COM on the calling thread for the duration of the call (and leaves the thread's
// COM state as it found it). Fails with the texts of errors.hpp: an empty path, COM that cannot be
// initialised, objects that cannot be made, a file that cannot be loaded, a target that cannot be
// read, or a shortcut with no target even as a raw path.
contracts::Result<std::string> ResolveShortcutTarget(std::string_view path);

}  // namespace talvex::winapi
