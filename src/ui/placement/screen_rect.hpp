// Rectangles of the screen in physical pixels, edges as the system gives them (left, top, right,
// bottom), and the rounding every size of the window's geometry uses.
#pragma once

#include <cstdint>

namespace talvex::ui {

struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  // Widened, so that no pair of 32-bit edges can overflow.
  std::int64_t width() const { return std::int64_t{right} - left; }
  std::int64_t height() const { return std::int64_t{bottom} - top; }

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// x rounded to the nearest whole number, halves away from zero, kept within 32 bits (a NaN gives 0).
std::int32_t nearestPixel(double x);

// value kept within [low, high]; low wins when the range is empty.
std::int32_t clampInt(std::int64_t value, std::int64_t low, std::int64_t high);

}  // namespace talvex::ui
