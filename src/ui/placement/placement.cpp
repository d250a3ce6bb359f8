/*
 * Turns a saved window placement and the system's monitor list into the rectangle the main window
 * opens at, and a closing window's rectangles into the placement to save. resolvePlacement picks
 * the monitor through pickMonitor, reshapes the saved size to the default ratio with fitRatio,
 * then either keeps the saved position inside the work area or centres the window when it no
 * longer overlaps it. Edge sums are done in 64 bits and narrowed through screenRect, which refuses
 * any edge outside 32 bits so that the caller falls back to another rectangle. capturedPlacement
 * goes the other way.
 */
#include "ui/placement/placement.hpp"

#include <algorithm>
#include <limits>

#include "contracts/text.hpp"
#include "uikit/dpi.hpp"

namespace talvex::ui {

namespace {

// Held as 64 bits so that widened sums compare against it without a cast.
constexpr std::int64_t kMostPixels = std::numeric_limits<std::int32_t>::max();
// The system parks a minimised window's rectangle here.
constexpr std::int32_t kMinimisedMarker = -32000;

bool fitsPixels(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= kMostPixels;
}

// A rectangle from 64-bit edges; false when an edge does not fit into 32 bits.
bool screenRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, ScreenRect& into) {
  if (!fitsPixels(left) || !fitsPixels(top) || !fitsPixels(right) || !fitsPixels(bottom)) return false;
  into = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
          static_cast<std::int32_t>(bottom)};
  return true;
}

// The first monitor flagged primary, else the first monitor; null only for an empty list.
const MonitorArea* firstPrimary(std::span<const MonitorArea> monitors) {
  for (const MonitorArea& monitor : monitors) {
    if (monitor.Primary) return &monitor;
  }
  return monitors.empty() ? nullptr : &monitors.front();
}

// The largest count of units, `units` at most and 1 at least, whose pixels at `dpi` fit into
// `pixels` (no bound when `pixels` is 0 or less).
int unitsWithin(int units, int dpi, std::int64_t pixels) {
  // The first guess scales the pixels back to units, at most `units`; the loop then steps down
  // while rounding in ScaleForDpi still leaves it too large.
  if (pixels <= 0 || uikit::ScaleForDpi(units, dpi) <= pixels) return units;
  int cut = static_cast<int>(std::min<std::int64_t>(pixels * uikit::kBaseDpi / dpi, units));
  while (cut > 1 && uikit::ScaleForDpi(cut, dpi) > pixels) --cut;
  // A work area smaller than one scaled unit still yields 1.
  return std::max(cut, 1);
}

}  // namespace

MonitorArea pickMonitor(const contracts::WindowPlacement& saved, std::span<const MonitorArea> monitors) {
  if (monitors.empty()) return {{0, 0, saved.Width, saved.Height}, true, {}};
  // A matching device name wins even when the saved rectangle lies off that monitor.
  if (!saved.Monitor.empty()) {
    for (const MonitorArea& monitor : monitors) {
      if (monitor.Device == saved.Monitor) return monitor;
    }
  }
  const MonitorArea* best = &monitors.front();
  std::int64_t bestOverlap = 0;
  for (const MonitorArea& monitor : monitors) {
    const std::int64_t overlap = intersectionArea(saved.X, saved.Y, saved.Width, saved.Height, monitor.Rc);
    // Strictly greater, so the earlier monitor keeps a tie.
    if (overlap > bestOverlap) {
      best = &monitor;
      bestOverlap = overlap;
    }
  }
  // best starts at the first monitor, so without this test a window off every monitor would land
  // there instead of on the primary one.
  if (bestOverlap > 0) return *best;
  return *firstPrimary(monitors);
}

ScreenRect centerInWorkArea(const ScreenRect& area, std::int64_t w, std::int64_t h) {
  // An empty or inverted area has width 0 or less, so w becomes 1. Example: area 0..1920 and w
  // 1260 give left = 330.
  w = std::max<std::int64_t>(std::min(w, area.width()), 1);
  h = std::max<std::int64_t>(std::min(h, area.height()), 1);
  // Both offsets are within the area (or 0 for an area narrower than 1), so the edges fit.
  const std::int64_t left = area.left + (area.width() - w) / 2;
  const std::int64_t top = area.top + (area.height() - h) / 2;
  ScreenRect out;
  if (!screenRect(left, top, left + w, top + h, out)) return {area.left, area.top, area.left + 1, area.top + 1};
  return out;
}

std::int64_t intersectionArea(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const ScreenRect& area) {
  // Example: x = -100, w = 500 on an area from 0 to 1920 gives min(400, 1920) - max(-100, 0) =
  // 400; a negative result means no overlap.
  const std::int64_t width = std::min<std::int64_t>(x + w, area.right) - std::max<std::int64_t>(x, area.left);
  const std::int64_t height = std::min<std::int64_t>(y + h, area.bottom) - std::max<std::int64_t>(y, area.top);
  if (width <= 0 || height <= 0) return 0;
  return width * height;
}

std::pair<std::int32_t, std::int32_t> fitRatio(std::int64_t w, std::int64_t h, std::int64_t rw, std::int64_t rh,
                                               std::int64_t maxW, std::int64_t maxH) {
  // The bounds narrow to 32 bits only; a negative rw comes back unchanged.
  if (rw <= 0 || rh <= 0 || w <= 0 || h <= 0) return {clampInt(rw, rw, kMostPixels), clampInt(rh, rh, kMostPixels)};
  const double r = static_cast<double>(rw) / static_cast<double>(rh);
  double width = static_cast<double>(w);
  double height = static_cast<double>(h);
  // Example: 1000 × 1000 at 1260 : 740 (r ≈ 1.7027): 1000 / r ≈ 587 < 1000, so width becomes 1703
  // and height stays 1000.
  if (width / r >= height) {
    height = nearestPixel(width / r);
  } else {
    width = nearestPixel(height * r);
  }
  // The width bound is applied first and the height bound may shrink the width again, both keeping
  // the ratio. Example: maxW 1600 turns 1703 × 1000 into 1600 × 940.
  if (maxW > 0 && width > static_cast<double>(maxW)) {
    width = static_cast<double>(maxW);
    height = nearestPixel(width / r);
  }
  if (maxH > 0 && height > static_cast<double>(maxH)) {
    height = static_cast<double>(maxH);
    width = nearestPixel(height * r);
  }
  // w or h may exceed 32 bits unrounded, so both are narrowed again here, and at least 1 keeps an
  // extreme ratio from giving 0.
  return {std::max(nearestPixel(width), 1), std::max(nearestPixel(height), 1)};
}

ScreenRect defaultWorkArea(std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH) {
  const MonitorArea* primary = firstPrimary(monitors);
  if (primary == nullptr) return {0, 0, defW, defH};
  return primary->Rc;
}

ScreenRect resolvePlacement(const std::optional<contracts::WindowPlacement>& saved,
                            std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH,
                            std::int32_t minW, std::int32_t minH) {
  // A missing placement or one with a size of 0 or less opens at the default size.
  if (!saved || saved->Width <= 0 || saved->Height <= 0) {
    return centerInWorkArea(defaultWorkArea(monitors, defW, defH), defW, defH);
  }
  const ScreenRect area = pickMonitor(*saved, monitors).Rc;
  const std::int64_t aw = area.width();
  const std::int64_t ah = area.height();
  auto [w, h] = fitRatio(saved->Width, saved->Height, defW, defH, aw, ah);
  // Only when the area can hold the minimum is the fit redone from it. Example: 800 × 600 fits to
  // 1022 × 600, below 1240 × 700, so it is refitted to 1240 × 728.
  if ((w < minW || h < minH) && aw >= minW && ah >= minH) {
    std::tie(w, h) = fitRatio(minW, minH, defW, defH, aw, ah);
  }
  // The saved rectangle, not the refitted size, decides whether the old position is kept.
  if (intersectionArea(saved->X, saved->Y, saved->Width, saved->Height, area) <= 0) {
    return centerInWorkArea(area, w, h);
  }
  // Kept inside the area; an area narrower (or lower) than the window pins it to its left (top).
  const std::int32_t left =
      w > aw ? area.left : clampInt(saved->X, area.left, std::int64_t{area.right} - w);
  const std::int32_t top =
      h > ah ? area.top : clampInt(saved->Y, area.top, std::int64_t{area.bottom} - h);
  ScreenRect out;
  if (!screenRect(left, top, std::int64_t{left} + w, std::int64_t{top} + h, out)) return centerInWorkArea(area, w, h);
  return out;
}

ScreenRect placementWorkArea(const std::optional<contracts::WindowPlacement>& saved,
                             std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH) {
  // The same test as resolvePlacement, so both pick the same work area.
  if (!saved || saved->Width <= 0 || saved->Height <= 0) return defaultWorkArea(monitors, defW, defH);
  return pickMonitor(*saved, monitors).Rc;
}

ScreenRect keepMinimumInWorkArea(const ScreenRect& rect, uikit::Size minimum, const ScreenRect& workArea) {
  const std::int64_t w = std::max<std::int64_t>(rect.width(), minimum.width);
  const std::int64_t h = std::max<std::int64_t>(rect.height(), minimum.height);
  std::int64_t left = rect.left;
  std::int64_t top = rect.top;
  // Right and bottom are pulled in first, then left and top win. Example: left 1800, width 300 in
  // 0..1920 gives left 1620.
  if (left + w > workArea.right) left = std::int64_t{workArea.right} - w;
  if (left < workArea.left) left = workArea.left;
  if (top + h > workArea.bottom) top = std::int64_t{workArea.bottom} - h;
  if (top < workArea.top) top = workArea.top;
  ScreenRect out;
  // When an edge would leave 32 bits, the rectangle comes back unchanged.
  if (!screenRect(left, top, left + w, top + h, out)) return rect;
  return out;
}

uikit::Size minimumWithinWorkArea(uikit::Size minimumUnits, int dpi, const ScreenRect& workArea) {
  // A DPI of 0 or less would divide by zero in unitsWithin.
  if (dpi <= 0) return minimumUnits;
  return {unitsWithin(minimumUnits.width, dpi, workArea.width()),
          unitsWithin(minimumUnits.height, dpi, workArea.height())};
}

std::optional<contracts::WindowPlacement> capturedPlacement(const WindowFacts& facts) {
  const bool parked = facts.window.left == kMinimisedMarker && facts.window.top == kMinimisedMarker;
  ScreenRect rect = facts.window;
  // Either the flag or the marker rectangle sends it to the restored rectangle.
  if (facts.minimised || parked) {
    if (!facts.normalKnown) return std::nullopt;
    // Workspace coordinates are relative to the work area; the offset of the work area on its
    // monitor (a taskbar at the top or left) turns them back into screen coordinates.
    const std::int64_t dx = facts.monitorKnown ? std::int64_t{facts.work.left} - facts.monitor.left : 0;
    const std::int64_t dy = facts.monitorKnown ? std::int64_t{facts.work.top} - facts.monitor.top : 0;
    if (!screenRect(facts.normal.left + dx, facts.normal.top + dy, facts.normal.right + dx,
                    facts.normal.bottom + dy, rect)) {
      return std::nullopt;
    }
  }
  const std::int64_t width = rect.width();
  const std::int64_t height = rect.height();
  if (width <= 0 || height <= 0 || width > kMostPixels || height > kMostPixels) return std::nullopt;
  // A restored rectangle that itself lands on the marker is refused too.
  if (rect.left == kMinimisedMarker && rect.top == kMinimisedMarker) return std::nullopt;
  contracts::WindowPlacement placement;
  placement.X = rect.left;
  placement.Y = rect.top;
  placement.Width = static_cast<std::int32_t>(width);
  placement.Height = static_cast<std::int32_t>(height);
  // Without a known monitor the placement's Monitor is left as constructed.
  if (facts.monitorKnown) placement.Monitor = facts.device;
  return placement;
}

std::string utf16String(std::span<const char16_t> units) {
  // Without a zero, the whole span is converted.
  const auto zero = std::find(units.begin(), units.end(), u'\0');
  return contracts::Utf16ToUtf8(std::u16string_view(units.data(), static_cast<std::size_t>(zero - units.begin())));
}

}  // namespace talvex::ui
