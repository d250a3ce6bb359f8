// The build line of a crash entry.
#pragma once

#include <string_view>

namespace talvex::crash::detail {

// "<toolchain> <version> / <os>-<arch>", e.g. "gcc 12.2.0 / windows-386"; the build system fills it in.
std::string_view buildText() noexcept;

}  // namespace talvex::crash::detail
