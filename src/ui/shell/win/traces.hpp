// The paint and page-switch traces as the shell calls them: paintProbeAttach, paintProbeEnabled and
// probeMark come from the trace package; the switch trace is handed the shell's pages and page
// switch here. Window thread only.
#pragma once

#include "ui/paintprobe/win/paint_probe.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

struct Shell;

// Schedules the scripted page switches on `shell`'s pages when the switch trace is on.
void startSwitchTrace(uikit::Window& mw, Shell& shell);

}  // namespace talvex::ui
