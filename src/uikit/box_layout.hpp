// A box layout: items in one row or one column, with margins around them and spacing between them.
// Its settings are 96-DPI units and are scaled by the DPI of each call; the items come in pixels at
// that DPI. A pure computation: the window side (Composite) asks it where its children go.
#pragma once

#include <span>
#include <vector>

#include "uikit/geometry.hpp"
#include "uikit/layout_item.hpp"
#include "uikit/orientation.hpp"

namespace talvex::uikit {

// Along the layout's direction every item starts at its ideal size. Missing space is taken evenly
// from the items that may shrink, never below their minimums (what still does not fit runs over the
// far edge). Free space goes to the greedy items, else to the growing ones, in proportion to their
// stretch factors and never above their maximums; the pixels that do not divide evenly go one each
// to the first receivers. Space nobody takes places the row by the alignment. Across the direction
// an item that grows fills the space (within its maximum); any other keeps its ideal size and sits
// by the alignment.
class BoxLayout {
 public:
  explicit BoxLayout(Orientation orientation) : orientation_(orientation) {}

  Orientation orientation() const { return orientation_; }
  const Margins& margins() const { return margins_; }
  int spacing() const { return spacing_; }
  const Alignment& alignment() const { return alignment_; }

  BoxLayout& setMargins(Margins margins);
  BoxLayout& setSpacing(int spacing);
  BoxLayout& setAlignment(Alignment alignment);

  // One rectangle for each of `items`, in order, inside `area` (pixels).
  std::vector<Rect> arrange(std::span<const LayoutItem> items, Rect area, int dpi) const;

  // The layout with `items` as one item of its parent: ideal and minimum sizes are the items' with
  // margins and spacing added; it shrinks, grows or is greedy in a direction when an item is.
  LayoutItem asItem(std::span<const LayoutItem> items, int dpi) const;

 private:
  Orientation orientation_;
  Margins margins_;
  int spacing_ = 0;
  Alignment alignment_;
};

}  // namespace talvex::uikit
