// What a box layout knows of one of its items: sizes in pixels at the layout's DPI and how the item
// may change them.
#pragma once

#include "uikit/geometry.hpp"

namespace talvex::uikit {

// How an item may depart from its ideal size along one direction.
struct Give {
  bool shrink = false;  // may get less than ideal, down to the minimum
  bool grow = false;    // may get more than ideal, up to the maximum
  bool greedy = false;  // takes free space before items that merely grow (spacers, stretched hosts)

  friend bool operator==(const Give&, const Give&) = default;
};

// Pixels at the DPI the item was asked for. A maximum of 0 means no limit. The layout treats the
// minimum as at most the maximum and the ideal as lying between them.
struct LayoutItem {
  Size ideal;
  Size minimum;
  Size maximum;
  Give horizontal;
  Give vertical;
  // The item's share of the free space along the layout's direction, against the other items'
  // factors; 0 counts as 1 when no item sets a factor, and as none when some do.
  int stretch = 0;
};

// An item that keeps `size` whatever the layout's space: the owner-drawn widgets' kind.
LayoutItem FixedItem(Size size);

// Sizes set on a widget by its user, in 96-DPI units; 0 leaves that side to the content. A side
// whose minimum equals its maximum is fixed: the item neither grows nor shrinks there.
struct SizeConstraints {
  Size minimum;
  Size maximum;
};

// `item` (pixels at `dpi`) within the user's constraints scaled to `dpi`: the minimum raised, the
// maximum lowered and the ideal moved between them. A user's minimum above the content's own
// maximum raises that maximum to it.
LayoutItem Constrain(LayoutItem item, const SizeConstraints& constraints, int dpi);

}  // namespace talvex::uikit
