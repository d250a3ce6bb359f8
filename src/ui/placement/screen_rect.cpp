/*
 * Narrowing helpers for the placement arithmetic: both saturate at the 32-bit limits instead of
 * wrapping.
 */
#include "ui/placement/screen_rect.hpp"

#include <cmath>
#include <limits>

namespace talvex::ui {

std::int32_t nearestPixel(double x) {
  if (std::isnan(x)) return 0;
  const double rounded = std::round(x);  // halves away from zero
  // Checked on the double before the cast, as casting an out-of-range double is undefined;
  // infinities saturate too.
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

std::int32_t clampInt(std::int64_t value, std::int64_t low, std::int64_t high) {
  constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  // High applies before low, so low wins an empty range: value 5, low 10, high 0 gives 10.
  if (value > high) value = high;
  if (value < low) value = low;
  if (value > kMost) value = kMost;
  if (value < kLeast) value = kLeast;
  return static_cast<std::int32_t>(value);
}

}  // namespace talvex::ui
