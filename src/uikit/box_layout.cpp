/*
 * Computes pixel rectangles for a row or column of layout items. arrange scales margins and
 * spacing to the DPI and projects each item onto the main axis. distribute then sizes the items:
 * each starts at startOf, after which shrinkEvenly removes any overflow, or growByWeight hands out
 * spare room, first to greedy items and then to growing ones. acrossLength sizes each item across
 * the axis, and offsetFor places both axes by the alignment. asItem sums the same floors and
 * starts, so a nested layout reports sizes that match how arrange will treat it.
 */
#include "uikit/box_layout.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// One item seen along one direction.
struct AxisItem {
  int ideal;
  int minimum;
  int maximum;  // 0: no limit
  Give give;
  int stretch;
};

// Maps the 0 of an unlimited maximum to INT_MAX, so comparisons need no special case.
int ceilingOf(const AxisItem& item) { return item.maximum > 0 ? item.maximum : std::numeric_limits<int>::max(); }

// The least the item takes: its minimum when it may shrink, its ideal otherwise.
int floorOf(const AxisItem& item) {
  const int least = item.give.shrink ? item.minimum : std::max(item.ideal, item.minimum);
  // Capped by the ceiling, so a maximum below the minimum wins: minimum 50 and maximum 30 give a
  // floor of 30.
  return std::min(least, ceilingOf(item));
}

// The ideal clamped between floor and ceiling: ideal 120, minimum 40 and maximum 100 start at 100.
int startOf(const AxisItem& item) { return std::clamp(item.ideal, floorOf(item), std::max(floorOf(item), ceilingOf(item))); }

AxisItem along(const LayoutItem& item, Orientation orientation) {
  if (orientation == Orientation::Horizontal) {
    return {item.ideal.width, item.minimum.width, item.maximum.width, item.horizontal, item.stretch};
  }
  return {item.ideal.height, item.minimum.height, item.maximum.height, item.vertical, item.stretch};
}

AxisItem across(const LayoutItem& item, Orientation orientation) {
  return along(item, orientation == Orientation::Horizontal ? Orientation::Vertical : Orientation::Horizontal);
}

// Takes `deficit` pixels evenly from the items that may shrink, never below their floors.
void shrinkEvenly(const std::vector<AxisItem>& items, std::vector<int>& lengths, int deficit) {
  while (deficit > 0) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Recomputed every round, because items that reached their floor in the last round must drop
      // out.
      if (lengths[i] > floorOf(items[i])) open.push_back(i);
    }
    if (open.empty()) return;
    const int share = static_cast<int>(deficit / static_cast<int>(open.size()));
    // Deficit 7 over 3 open items gives a share of 2 and an odd of 1, so the first item is asked
    // for 3 and the others for 2. What a floor refuses is retried in the next round.
    int odd = deficit - share * static_cast<int>(open.size());
    for (std::size_t i : open) {
      const int want = share + (odd > 0 ? 1 : 0);
      if (odd > 0) --odd;
      const int taken = std::min(want, lengths[i] - floorOf(items[i]));
      lengths[i] -= taken;
      deficit -= taken;
    }
  }
}

// Gives up to `extra` pixels to `receivers` by their weights, within their ceilings; returns what
// nobody could take.
int growByWeight(const std::vector<AxisItem>& items, std::vector<int>& lengths, std::vector<std::size_t> receivers,
                 int extra) {
  const bool anyStretch =
      std::any_of(receivers.begin(), receivers.end(), [&](std::size_t i) { return items[i].stretch > 0; });
  if (anyStretch) {
    // Once any receiver has a positive stretch, the zero-stretch ones get nothing at all;
    // otherwise every receiver weighs 1.
    std::erase_if(receivers, [&](std::size_t i) { return items[i].stretch <= 0; });
  }
  auto weightOf = [&](std::size_t i) { return anyStretch ? static_cast<long long>(items[i].stretch) : 1LL; };
  while (extra > 0) {
    // Receivers at their ceiling leave, so the next round spreads what they refused among the
    // rest.
    std::erase_if(receivers, [&](std::size_t i) { return lengths[i] >= ceilingOf(items[i]); });
    if (receivers.empty()) return extra;
    long long total = 0;
    for (std::size_t i : receivers) total += weightOf(i);
    std::vector<int> portions;
    int handed = 0;
    for (std::size_t i : receivers) {
      // Computed in long long so extra × stretch cannot overflow. Extra 10 with weights 1 and 2
      // gives 3 and 6; the lost pixel then goes to the first, giving 4 and 6.
      portions.push_back(static_cast<int>(extra * weightOf(i) / total));
      handed += portions.back();
    }
    for (std::size_t k = 0; handed < extra && k < portions.size(); ++k, ++handed) ++portions[k];
    int given = 0;
    for (std::size_t k = 0; k < receivers.size(); ++k) {
      const std::size_t i = receivers[k];
      const long long room = static_cast<long long>(ceilingOf(items[i])) - lengths[i];
      const int taken = static_cast<int>(std::min<long long>(portions[k], room));
      lengths[i] += taken;
      given += taken;
    }
    extra -= given;
    if (given == 0) return extra;
  }
  return 0;
}

// The lengths of the items along the layout's direction in `available` pixels.
std::vector<int> distribute(const std::vector<AxisItem>& items, int available) {
  std::vector<int> lengths;
  long long total = 0;
  for (const AxisItem& item : items) {
    lengths.push_back(startOf(item));
    total += lengths.back();
  }
  if (total > available) {
    // On overflow the items only shrink, and nothing grows.
    shrinkEvenly(items, lengths, static_cast<int>(total - available));
    return lengths;
  }
  int extra = static_cast<int>(available - total);
  std::vector<std::size_t> greedy;
  std::vector<std::size_t> growing;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].give.greedy) greedy.push_back(i);
    if (items[i].give.grow || items[i].give.greedy) growing.push_back(i);
  }
  extra = growByWeight(items, lengths, greedy, extra);
  // Greedy items take first, and only their leftover reaches the growing ones. Greedy items sit in
  // both lists, but once they reach their ceiling they drop out. Any pixel still left stays free
  // and is placed by the alignment.
  growByWeight(items, lengths, growing, extra);
  return lengths;
}

// Where a run of `length` pixels starts in `space` pixels: 0, the middle or the far end.
int offsetFor(int space, int length, int where) {
  const int free = space - length;
  // No room left means start at 0, so an overflow runs over the far edge. Space 100, length 60,
  // centered gives 20.
  if (free <= 0) return 0;
  return where == 0 ? 0 : where == 1 ? free / 2 : free;
}

// Maps an alignment to offsetFor's 0 (near), 1 (middle) or 2 (far).
int placeOf(HorizontalAlignment a) { return a == HorizontalAlignment::Left ? 0 : a == HorizontalAlignment::Center ? 1 : 2; }
int placeOf(VerticalAlignment a) { return a == VerticalAlignment::Top ? 0 : a == VerticalAlignment::Center ? 1 : 2; }

// The length of an item across the layout in `space` pixels.
int acrossLength(const AxisItem& item, int space) {
  // A growing item fills the space, capped by its ceiling but never below its floor: space 50 with
  // floor 80 gives 80.
  if (item.give.grow || item.give.greedy) return std::max(std::min(space, ceilingOf(item)), floorOf(item));
  const int start = startOf(item);
  // A shrinkable item larger than the space shrinks to the space or to its floor; any other item
  // keeps its start.
  if (start > space && item.give.shrink) return std::max(space, floorOf(item));
  return start;
}

}  // namespace

BoxLayout& BoxLayout::setMargins(Margins margins) {
  margins_ = margins;
  return *this;
}

BoxLayout& BoxLayout::setSpacing(int spacing) {
  spacing_ = spacing;
  return *this;
}

BoxLayout& BoxLayout::setAlignment(Alignment alignment) {
  alignment_ = alignment;
  return *this;
}

std::vector<Rect> BoxLayout::arrange(std::span<const LayoutItem> items, Rect area, int dpi) const {
  // This return also keeps items.size() - 1 below from wrapping around.
  if (items.empty()) return {};
  const bool horizontal = orientation_ == Orientation::Horizontal;
  const Margins margins = ScaleForDpi(margins_, dpi);
  const int spacing = ScaleForDpi(spacing_, dpi);
  const int gaps = spacing * static_cast<int>(items.size() - 1);
  const int mainSpace = (horizontal ? area.width - margins.left - margins.right
                                    : area.height - margins.top - margins.bottom);
  const int crossSpace = (horizontal ? area.height - margins.top - margins.bottom
                                     : area.width - margins.left - margins.right);

  std::vector<AxisItem> mainItems;
  for (const LayoutItem& item : items) mainItems.push_back(along(item, orientation_));
  // Space eaten by margins and gaps counts as 0, so every item falls to its floor.
  const std::vector<int> lengths = distribute(mainItems, std::max(0, mainSpace - gaps));
  int used = gaps;
  for (int length : lengths) used += length;

  const int mainPlace = horizontal ? placeOf(alignment_.horizontal) : placeOf(alignment_.vertical);
  const int crossPlace = horizontal ? placeOf(alignment_.vertical) : placeOf(alignment_.horizontal);
  // Used includes the gaps, so a nonzero offset appears only when distribute left room unfilled.
  int position = offsetFor(mainSpace, used, mainPlace);
  std::vector<Rect> rects;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The length sees the space clamped at 0, while offsetFor gets the raw space and returns 0 for
    // it when it is negative.
    const int crossLength = acrossLength(across(items[i], orientation_), std::max(0, crossSpace));
    const int crossOffset = offsetFor(crossSpace, crossLength, crossPlace);
    if (horizontal) {
      rects.push_back({area.x + margins.left + position, area.y + margins.top + crossOffset, lengths[i], crossLength});
    } else {
      rects.push_back({area.x + margins.left + crossOffset, area.y + margins.top + position, crossLength, lengths[i]});
    }
    position += lengths[i] + spacing;
  }
  return rects;
}

LayoutItem BoxLayout::asItem(std::span<const LayoutItem> items, int dpi) const {
  const bool horizontal = orientation_ == Orientation::Horizontal;
  const Margins margins = ScaleForDpi(margins_, dpi);
  // Guarded by the empty check, since size() - 1 would wrap for no items.
  const int gaps = items.empty() ? 0 : ScaleForDpi(spacing_, dpi) * static_cast<int>(items.size() - 1);
  int mainIdeal = gaps;
  int mainLeast = gaps;
  int crossIdeal = 0;
  int crossLeast = 0;
  Give mainGive;
  Give crossGive;
  for (const LayoutItem& item : items) {
    const AxisItem a = along(item, orientation_);
    const AxisItem c = across(item, orientation_);
    // Along the axis the items add up; across it, the largest one decides.
    mainIdeal += startOf(a);
    mainLeast += floorOf(a);
    crossIdeal = std::max(crossIdeal, startOf(c));
    crossLeast = std::max(crossLeast, floorOf(c));
    // Greedy counts as growing, as it does in distribute.
    mainGive = {mainGive.shrink || a.give.shrink, mainGive.grow || a.give.grow || a.give.greedy,
                mainGive.greedy || a.give.greedy};
    crossGive = {crossGive.shrink || c.give.shrink, crossGive.grow || c.give.grow || c.give.greedy,
                 crossGive.greedy || c.give.greedy};
  }
  const int marginsAlong = horizontal ? margins.left + margins.right : margins.top + margins.bottom;
  const int marginsAcross = horizontal ? margins.top + margins.bottom : margins.left + margins.right;
  LayoutItem result;
  if (horizontal) {
    result.ideal = {mainIdeal + marginsAlong, crossIdeal + marginsAcross};
    result.minimum = {mainLeast + marginsAlong, crossLeast + marginsAcross};
    result.horizontal = mainGive;
    result.vertical = crossGive;
  } else {
    result.ideal = {crossIdeal + marginsAcross, mainIdeal + marginsAlong};
    result.minimum = {crossLeast + marginsAcross, mainLeast + marginsAlong};
    result.horizontal = crossGive;
    result.vertical = mainGive;
  }
  return result;
}

}  // namespace talvex::uikit
