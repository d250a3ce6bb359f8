/*
 * Turns a Spacer into a layout item at a DPI. A fixed spacer's ideal, minimum and maximum all
 * equal its scaled length along its direction. A greedy one has length 0 there and grows greedily.
 */
#include "uikit/spacer.hpp"

#include "uikit/dpi.hpp"

namespace talvex::uikit {

Spacer Spacer::Greedy(Orientation direction) { return Spacer(direction, 0, true); }

Spacer Spacer::Fixed(Orientation direction, int units) { return Spacer(direction, units, false); }

LayoutItem Spacer::layoutItem(int dpi) const {
  const int length = ScaleForDpi(units_, dpi);
  LayoutItem item;
  const Give along{.shrink = false, .grow = greedy_, .greedy = greedy_};
  if (direction_ == Orientation::Horizontal) {
    item.ideal = item.minimum = item.maximum = {length, 0};
    item.horizontal = along;
    // A maximum of 0 means no limit, so only a greedy spacer can grow past its length.
    if (greedy_) item.maximum.width = 0;
  } else {
    item.ideal = item.minimum = item.maximum = {0, length};
    item.vertical = along;
    if (greedy_) item.maximum.height = 0;
  }
  return item;
}

}  // namespace talvex::uikit
