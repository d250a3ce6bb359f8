// The frame guard's arithmetic: the rectangle a sizing drag asks for, corrected so the client area
// keeps its proportions and a smallest size, moving only the dragged sides. Portable; the window
// procedure that applies it is win/frame_guard.hpp's. Any thread.
#pragma once

#include <cstdint>

#include "ui/placement/screen_rect.hpp"

namespace talvex::ui {

// The system's sizing edges (WMSZ_*), as a sizing message carries them.
namespace sizing_edge {
inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;
inline constexpr int kTop = 3;
inline constexpr int kTopLeft = 4;
inline constexpr int kTopRight = 5;
inline constexpr int kBottom = 6;
inline constexpr int kBottomLeft = 7;
inline constexpr int kBottomRight = 8;
}  // namespace sizing_edge

// The ratio kept when the window's client size cannot give one: 1244 : 701.
inline constexpr double kFallbackAspect = 1244.0 / 701.0;

// Client width / client height, or kFallbackAspect when either is 0 or less.
double initialRatio(std::int64_t clientWidth, std::int64_t clientHeight);

// The non-client frame: window size minus client size in each direction, at least 0.
struct FrameExtent {
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const FrameExtent&, const FrameExtent&) = default;
};
FrameExtent frameExtent(const ScreenRect& window, const ScreenRect& client);

// `rect` corrected for a drag of `edge`: the client size it asks for (its size less fw × fh) follows
// the dimension that moved more from the current client size cw × ch (the width on a tie within 2
// pixels), the other is derived from `ratio`, and the result is at least minW × minH (when both are
// set) in the same ratio. The opposite sides stay anchored. Unchanged for an unknown edge, a ratio
// of 0 or less, or a rectangle that asks for no client area.
ScreenRect applyAspect(const ScreenRect& rect, int edge, std::int32_t fw, std::int32_t fh, double ratio,
                       std::int32_t cw, std::int32_t ch, std::int32_t minW, std::int32_t minH);

}  // namespace talvex::ui
