// The monitors and the closing main window, as the system reports them. Windows builds only; the
// arithmetic is placement.hpp's. Window thread.
#pragma once

#include <optional>
#include <vector>

#include "contracts/models.hpp"
#include "ui/placement/placement.hpp"

struct HWND__;

namespace talvex::ui {

// Every monitor whose information could be read, in the system's order; none when the system has
// no EnumDisplayMonitors.
std::vector<MonitorArea> enumerateMonitors();

// The placement to save for `window` (capturedPlacement); nothing without a window or when its
// rectangle cannot be read.
std::optional<contracts::WindowPlacement> capturePlacement(HWND__* window);

}  // namespace talvex::ui
