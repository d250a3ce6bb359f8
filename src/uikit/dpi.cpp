#include "uikit/dpi.hpp"

namespace talvex::uikit {

int ScaleForDpi(int value, int dpi) {
  // In 64 bits: a 96-DPI size times a DPI overflows no int the system uses, but keep it exact.
  const long long product = static_cast<long long>(value) * dpi;
  long long quotient = product / kBaseDpi;
  const long long remainder = product % kBaseDpi;
  if (2 * (remainder < 0 ? -remainder : remainder) >= kBaseDpi) quotient += product < 0 ? -1 : 1;
  return static_cast<int>(quotient);
}

Size ScaleForDpi(Size size, int dpi) { return {ScaleForDpi(size.width, dpi), ScaleForDpi(size.height, dpi)}; }

Margins ScaleForDpi(Margins margins, int dpi) {
  return {ScaleForDpi(margins.left, dpi), ScaleForDpi(margins.top, dpi), ScaleForDpi(margins.right, dpi),
          ScaleForDpi(margins.bottom, dpi)};
}

}  // namespace talvex::uikit
