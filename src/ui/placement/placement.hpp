// Where the main window opens and what is saved of it when it closes: a saved placement is put
// back on a monitor that is present, keeping the window's proportions, and the rectangle of a
// closing window is turned into the placement to save. Pure arithmetic over what the system
// reported (win/monitors.hpp reads it); every size is in physical pixels. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/models.hpp"
#include "ui/placement/screen_rect.hpp"
#include "uikit/geometry.hpp"

namespace talvex::ui {

// One monitor as the system lists it.
struct MonitorArea {
  ScreenRect Rc;        // its work area
  bool Primary = false;
  std::string Device;   // the monitor's device name, "\\.\DISPLAY1"

  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// The sizes the shell passes to resolvePlacement.
inline constexpr std::int32_t kDefaultWindowWidth = 1260;
inline constexpr std::int32_t kDefaultWindowHeight = 740;
inline constexpr std::int32_t kSmallestFittedWidth = 1240;
inline constexpr std::int32_t kSmallestFittedHeight = 700;

// The monitor to restore `saved` onto: the one with its device name, else the one it overlaps
// most (the earlier on a tie), else the first primary one, else the first. Without monitors, a
// primary one whose work area is the saved size at (0, 0).
MonitorArea pickMonitor(const contracts::WindowPlacement& saved, std::span<const MonitorArea> monitors);

// A rectangle of w × h (cut to the area, at least 1 × 1) centred in `area`.
ScreenRect centerInWorkArea(const ScreenRect& area, std::int64_t w, std::int64_t h);

// The overlap of the rectangle at (x, y) of w × h with `area`; 0 when they do not overlap.
std::int64_t intersectionArea(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const ScreenRect& area);

// w × h grown to cover the wanted size with the ratio rw : rh, then fitted into maxW × maxH (a
// bound of 0 or less is none); at least 1 × 1. (rw, rh) when any input size is 0 or less.
std::pair<std::int32_t, std::int32_t> fitRatio(std::int64_t w, std::int64_t h, std::int64_t rw, std::int64_t rh,
                                               std::int64_t maxW, std::int64_t maxH);

// The window rectangle at start: the saved placement fitted onto its monitor, or the default size
// centred on the primary monitor when nothing usable was saved.
ScreenRect resolvePlacement(const std::optional<contracts::WindowPlacement>& saved,
                            std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH,
                            std::int32_t minW, std::int32_t minH);

// The work area resolvePlacement's default size is centred in: the first primary monitor's, else
// the first monitor's, else (0, 0, defW, defH).
ScreenRect defaultWorkArea(std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH);

// The work area resolvePlacement fits the window into: pickMonitor's for a usable saved placement,
// else defaultWorkArea.
ScreenRect placementWorkArea(const std::optional<contracts::WindowPlacement>& saved,
                             std::span<const MonitorArea> monitors, std::int32_t defW, std::int32_t defH);

// The window's minimum outer size in 96-DPI units, cut so that at `dpi` it fits into `workArea`:
// from 120 DPI on, the design's minimum is larger than the default window and than small screens.
uikit::Size minimumWithinWorkArea(uikit::Size minimumUnits, int dpi, const ScreenRect& workArea);

// `rect` grown to at least `minimum` (pixels), which the system would do when the window is made,
// and then moved into `workArea` where it sticks out (its left and top edges win when it is
// larger than the area).
ScreenRect keepMinimumInWorkArea(const ScreenRect& rect, uikit::Size minimum, const ScreenRect& workArea);

// What the system says of a closing main window, for capturedPlacement.
struct WindowFacts {
  ScreenRect window;        // its rectangle; (-32000, -32000, ...) while minimised
  bool minimised = false;
  ScreenRect normal;        // its restored rectangle, in workspace coordinates (relative to the work area)
  bool normalKnown = false;
  ScreenRect monitor;       // the nearest monitor's whole area and work area, when known
  ScreenRect work;
  bool monitorKnown = false;
  std::string device;
};

// The placement to save: the outer rectangle and the monitor's device name. A minimised window
// saves its restored rectangle, moved from workspace to screen coordinates by the work area's
// offset on its monitor. Nothing when the rectangle is empty, inverted, the minimised marker or
// larger than 32 bits hold.
std::optional<contracts::WindowPlacement> capturedPlacement(const WindowFacts& facts);

// A zero-ended array of UTF-16 units as UTF-8: the units up to the first zero, at most all of them
// when none is zero.
std::string utf16String(std::span<const char16_t> units);

}  // namespace talvex::ui
