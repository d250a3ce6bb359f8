/*
 * Pure integer helpers for the page's scrolling: they take and return plain numbers and touch no
 * window.
 */
#include "ui/settings/scroll_math.hpp"

#include <algorithm>

namespace talvex::ui {

ScrollPlace scrollPlace(int rangeMaximum, int page, int position) {
  ScrollPlace place;
  // Example: range maximum 999 and page 400 give maximum 600. A page taller than the range gives
  // 0.
  place.maximum = std::max(0, rangeMaximum - page + 1);
  place.position = std::clamp(position, 0, place.maximum);
  return place;
}

WheelMove wheelMove(ScrollPlace place, int delta) {
  if (place.maximum <= 0) return {};
  // Integer division drops the fraction toward zero, as the notch count wants.
  const long long moved = static_cast<long long>(delta / 120) * kWheelStepPixels;
  const long long target = std::clamp<long long>(place.position - moved, 0, place.maximum);
  return {true, static_cast<int>(target)};
}

int pinnedPosition(int position) { return position > kLostScrollPosition ? 0 : position; }

}  // namespace talvex::ui
