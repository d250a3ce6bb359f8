// The settings page's scrolling as numbers: where a wheel turn moves the scroll view to and when a
// position counts as lost. Pixels; the window side reads and writes the scroll bar.
#pragma once

namespace talvex::ui {

// One wheel notch (delta 120) moves the page this far, in pixels.
inline constexpr int kWheelStepPixels = 54;
// A vertical position above this is taken as garbage left by a layout pass and put back to 0.
inline constexpr int kLostScrollPosition = 10000;

struct ScrollPlace {
  int position = 0;
  int maximum = 0;
};

// The scroll bar's range maximum, page and position as the page uses them: maximum = range − page
// + 1, at least 0; the position within 0 and it.
ScrollPlace scrollPlace(int rangeMaximum, int page, int position);

struct WheelMove {
  bool used = false;  // false: the frame guard passes the message on
  int position = 0;   // where to scroll to when used
};

// A wheel `delta` at `place`: nothing used without a maximum; otherwise whole notches only, each
// kWheelStepPixels, kept within 0 and the maximum (a part of a notch moves nothing but is used).
WheelMove wheelMove(ScrollPlace place, int delta);

// The position the content is pinned at: above kLostScrollPosition counts as 0.
int pinnedPosition(int position);

}  // namespace talvex::ui
