// The header check's placement and click rule.
#include "ui/headercheck/header_check_geometry.hpp"

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::ui {

headerCheckPlace headerCheckPlacement(int dpi, int columnWidth, int headerHeight) {
  const int side = uikit::ScaleForDpi(kHeaderCheckSide, dpi);
  // Integer division truncates toward zero, then a narrow column or header pins the box to 0.
  return {std::max(0, (columnWidth - side) / 2), std::max(0, (headerHeight - side) / 2), side};
}

int headerCheckClicked(int prior) { return prior == kHeaderCheckTicked ? kHeaderCheckClear : kHeaderCheckTicked; }

bool headerCheckClickFlag(int prior) { return prior != kHeaderCheckTicked; }

}  // namespace talvex::ui
