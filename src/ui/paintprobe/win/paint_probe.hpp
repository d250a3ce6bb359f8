// The paint and page-switch traces of the main window, both off in normal use. The paint trace
// hooks the window procedure of the main window and of every control below it at the moment it is
// attached, counts and logs the size, paint, erase-background and show messages each receives, and
// writes marks, window sizes and the control tree into "talvex-ui-paint.txt" in the user's
// temporary folder (opened once per process, never closed; see trace_file.hpp for how). The
// page-switch trace drives five scripted page switches after the start and reports each one there.
//
// Everything runs on the window thread: the hooked procedure runs there under the toolkit's
// trampoline (a failure in it reaches the message loop like any callback's), and the switch timers
// are the main window's queue timers. Windows created after the attach are not hooked; hooks stay
// on their windows for the rest of the process. Without the file (it cannot be opened or is
// refused), the traces still hook and count but write nothing.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/paintprobe/probe_tables.hpp"
#include "ui/paintprobe/trace_switches.hpp"
#include "ui/ui/page.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

inline constexpr std::string_view kPaintTraceFileName = "talvex-ui-paint.txt";

// The process's environment and the temporary folder GetTempPathW names (TMP, TEMP, …).
TraceEnvironment systemTraceEnvironment();
// Over systemTraceEnvironment, read afresh at every call.
bool paintProbeEnabled();
bool switchTraceEnabled();

// When the paint trace is enabled: names the pages "PAGE<position>", opens the file, marks the
// attach, hooks `mw` and every window below it, then writes the control tree and the "ATTACH" size
// block. A missing page (null, or without a window) is left out.
void paintProbeAttach(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages);

// What the switch trace drives: the shell's page list, its active page and its page switch. The
// list and the calls must stay valid while the main window exists.
struct SwitchHost {
  const std::vector<std::unique_ptr<Page>>* pages = nullptr;
  std::function<int()> active;
  std::function<void(int)> show;
};

// When the switch trace is enabled: schedules the five page switches on `mw`'s queue, counted from
// now. The switches happen even when no file is open; the reports are written only into a file the
// paint trace opened.
void startSwitchTrace(uikit::Window& mw, SwitchHost host);

// The lines below are written only while the file is open; the marks, size blocks, trees and
// summaries are flushed, the message lines are held back until the next of them (or until enough
// have gathered).
void probeMark(std::string_view text);
void probeMinSizes(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages, std::string_view label);
void probeDumpTree(uikit::Window& mw, const std::vector<std::unique_ptr<Page>>& pages);
// Writes the counters counted since the last summary, then sets them all to zero.
void probeSummary(std::string_view label);

// A window's counters since the last summary (zero for a window never counted).
ProbeStat probeCounters(uikit::WindowHandle window);

// For tests, once every hooked window is gone: writes the held-back lines, closes the file and
// forgets the windows, so that the next attach opens the file afresh as a new process would.
void resetPaintProbe();

}  // namespace talvex::ui
