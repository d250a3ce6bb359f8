// Scaling of 96-DPI units to the pixels of a window's DPI.
#pragma once

#include "uikit/geometry.hpp"

namespace talvex::uikit {

inline constexpr int kBaseDpi = 96;

// value × dpi / 96, rounded to the nearest whole number with halves away from zero (2.5 → 3,
// −2.5 → −3), as every size of the window program is scaled.
int ScaleForDpi(int value, int dpi);
Size ScaleForDpi(Size size, int dpi);
Margins ScaleForDpi(Margins margins, int dpi);

}  // namespace talvex::uikit
