/*
 * Corrects the rectangle a sizing drag proposes so that the client area keeps a fixed
 * width-to-height ratio. applyAspect subtracts the frame extent to get the requested client size,
 * lets the width or the height lead according to the edge, derives the other from the ratio and
 * raises both to the minimum in that ratio. It then moves only the dragged sides. initialRatio
 * gives the ratio and frameExtent the frame to subtract.
 */
#include "ui/frame/sizing_ratio.hpp"

#include <algorithm>
#include <limits>

namespace talvex::ui {

namespace {

// Coordinates are worked out in 64 bits so that frame and size sums cannot overflow, then brought
// back into the 32-bit range of a rectangle side.
constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();

std::int32_t edgeValue(std::int64_t value) { return clampInt(value, kLeast, kMost); }

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

double initialRatio(std::int64_t clientWidth, std::int64_t clientHeight) {
  if (clientWidth <= 0 || clientHeight <= 0) return kFallbackAspect;
  return static_cast<double>(clientWidth) / static_cast<double>(clientHeight);
}

FrameExtent frameExtent(const ScreenRect& window, const ScreenRect& client) {
  return {clampInt(window.width() - client.width(), 0, kMost), clampInt(window.height() - client.height(), 0, kMost)};
}

ScreenRect applyAspect(const ScreenRect& rect, int edge, std::int32_t fw, std::int32_t fh, double ratio,
                       std::int32_t cw, std::int32_t ch, std::int32_t minW, std::int32_t minH) {
  std::int64_t w = rect.width() - fw;
  std::int64_t h = rect.height() - fh;
  // A ratio that is 0, negative or NaN (the negated comparison also catches NaN) leaves the drag
  // as asked.
  if (w <= 0 || h <= 0 || !(ratio > 0)) return rect;

  bool widthLeads = true;
  switch (edge) {
    case sizing_edge::kLeft:
    case sizing_edge::kRight:
      break;
    case sizing_edge::kTop:
    case sizing_edge::kBottom:
      widthLeads = false;
      break;
    default:  // corners: the dimension that moved more, the width within 2 pixels
      // Example: current client 800 × 450, asked 812 × 470: 12 + 2 = 14 < 20, so the height leads
      // and the width is derived from it.
      widthLeads = distance(w, cw) + 2 >= distance(h, ch);
  }
  if (widthLeads) {
    h = nearestPixel(static_cast<double>(w) / ratio);
  } else {
    w = nearestPixel(static_cast<double>(h) * ratio);
  }
  if (minW > 0 && minH > 0 && (w < minW || h < minH)) {
    // Example: ratio 16/9, minimum 640 × 400: 640 / 1.778 = 360 is under 400, so the height is set
    // to 400 and the width to about 711; the minimum is met in both dimensions.
    if (static_cast<double>(minW) / ratio >= minH) {
      w = minW;
      h = nearestPixel(minW / ratio);
    } else {
      w = nearestPixel(minH * ratio);
      h = minH;
    }
  }
  w = std::max<std::int64_t>(w, 1);
  h = std::max<std::int64_t>(h, 1);

  ScreenRect out = rect;
  switch (edge) {
    case sizing_edge::kLeft:
    case sizing_edge::kBottomLeft:
      // The side being dragged is recomputed from its fixed opposite side; the bottom always
      // follows the top for edges that do not move the top.
      out.left = edgeValue(std::int64_t{rect.right} - fw - w);
      out.bottom = edgeValue(std::int64_t{rect.top} + fh + h);
      break;
    case sizing_edge::kRight:
    case sizing_edge::kBottom:
    case sizing_edge::kBottomRight:
      out.right = edgeValue(std::int64_t{rect.left} + fw + w);
      out.bottom = edgeValue(std::int64_t{rect.top} + fh + h);
      break;
    case sizing_edge::kTop:
    case sizing_edge::kTopRight:
      out.right = edgeValue(std::int64_t{rect.left} + fw + w);
      out.top = edgeValue(std::int64_t{rect.bottom} - fh - h);
      break;
    case sizing_edge::kTopLeft:
      out.left = edgeValue(std::int64_t{rect.right} - fw - w);
      out.top = edgeValue(std::int64_t{rect.bottom} - fh - h);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace talvex::ui
