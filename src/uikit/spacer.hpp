// Spacers: layout items with no window. A greedy spacer takes the free space along its direction
// (pushing what follows to the far end); a fixed one keeps a gap of its own.
#pragma once

#include "uikit/layout_item.hpp"
#include "uikit/orientation.hpp"

namespace talvex::uikit {

class Spacer {
 public:
  // Takes all free space along `direction`; none across.
  static Spacer Greedy(Orientation direction);
  // A gap of `units` (96-DPI units) along `direction`.
  static Spacer Fixed(Orientation direction, int units);

  // The spacer at `dpi`.
  LayoutItem layoutItem(int dpi) const;

 private:
  Spacer(Orientation direction, int units, bool greedy) : direction_(direction), units_(units), greedy_(greedy) {}

  Orientation direction_;
  int units_;
  bool greedy_;
};

}  // namespace talvex::uikit
