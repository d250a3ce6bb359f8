#include "uikit/font.hpp"

#include "uikit/dpi.hpp"

namespace talvex::uikit {

// One point is 1/72 inch: points × dpi / 72 = (points × 4 / 3) × dpi / 96.
int FontHeightForDpi(int points, int dpi) {
  const long long product = static_cast<long long>(points) * dpi;
  long long quotient = product / 72;
  if (2 * (product % 72) >= 72) ++quotient;
  return -static_cast<int>(quotient);
}

}  // namespace talvex::uikit
