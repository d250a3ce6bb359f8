// File times to identity ticks.
#include "winapi/detail/file_time.hpp"

#include <limits>

namespace talvex::winapi::detail {

// A file time above kLatest would overflow the sum and gives 0; file time 0 gives
// 504,911,232,000,000,000.
std::int64_t utcTicksFromFileTime(std::uint64_t fileTime) noexcept {
  constexpr std::uint64_t kLatest = std::numeric_limits<std::int64_t>::max() - kFileTimeEpochTicks;
  if (fileTime > kLatest) return 0;
  return static_cast<std::int64_t>(fileTime) + kFileTimeEpochTicks;
}

}  // namespace talvex::winapi::detail
