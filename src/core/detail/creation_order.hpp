// The creation-time test that tells a real parent from an older process that had the same ID.
#pragma once

#include <cstdint>

namespace talvex::core::detail {

// Whether a process created at `parentTicks` can be the parent of one created at `childTicks`: it
// was created no later. A process ID reused by a later process fails. Unknown creation times (0 or
// less) give the benefit of the doubt.
constexpr bool mayBeParentOf(std::int64_t parentTicks, std::int64_t childTicks) noexcept {
  return childTicks <= 0 || parentTicks <= 0 || parentTicks <= childTicks;
}

}  // namespace talvex::core::detail
