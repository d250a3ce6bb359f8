#include "uikit/layout_item.hpp"

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// One direction of Constrain: the item's ideal, minimum and maximum along it, and its give.
void constrainAxis(int& ideal, int& minimum, int& maximum, Give& give, int minimumUnits, int maximumUnits, int dpi) {
  if (minimumUnits > 0) {
    const int least = ScaleForDpi(minimumUnits, dpi);
    minimum = std::max(minimum, least);
    ideal = std::max(ideal, least);
    // The user's size wins over the content's own limit: a push button or a label fixed at more
    // than its text needs gets that size.
    if (maximum != 0 && maximum < least) maximum = least;
  }
  if (maximumUnits > 0) {
    const int most = ScaleForDpi(maximumUnits, dpi);
    maximum = maximum == 0 ? most : std::min(maximum, most);
    minimum = std::min(minimum, maximum);
    ideal = std::min(ideal, maximum);
  }
  if (minimumUnits > 0 && minimumUnits == maximumUnits) give = Give{};
}

}  // namespace

LayoutItem FixedItem(Size size) {
  LayoutItem item;
  item.ideal = item.minimum = item.maximum = size;
  return item;
}

LayoutItem Constrain(LayoutItem item, const SizeConstraints& constraints, int dpi) {
  constrainAxis(item.ideal.width, item.minimum.width, item.maximum.width, item.horizontal,
                constraints.minimum.width, constraints.maximum.width, dpi);
  constrainAxis(item.ideal.height, item.minimum.height, item.maximum.height, item.vertical,
                constraints.minimum.height, constraints.maximum.height, dpi);
  return item;
}

}  // namespace talvex::uikit
