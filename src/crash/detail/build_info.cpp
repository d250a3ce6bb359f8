// The build line, from the toolchain and target names that the build system defines for this file.
#include "crash/detail/build_info.hpp"

namespace talvex::crash::detail {

std::string_view buildText() noexcept { return TALVEX_CRASH_TOOLCHAIN " / " TALVEX_CRASH_PLATFORM; }

}  // namespace talvex::crash::detail
