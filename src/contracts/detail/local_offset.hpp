// The one question TALVEX asks the C library about time zones; each C runtime answers it in its
// own file (local_offset_posix.cpp, local_offset_win.cpp), and CMake builds exactly one of them.
#pragma once

#include <cstdint>

namespace talvex::contracts::detail {

// The local zone's offset from UTC, in seconds east, at `unixSeconds` (daylight saving included);
// 0 when the C library cannot convert that instant.
std::int32_t localUtcOffsetSeconds(std::int64_t unixSeconds) noexcept;

}  // namespace talvex::contracts::detail
