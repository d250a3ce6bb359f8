// When the paint and page-switch traces are on: each has its environment variable, and a marker
// file or folder in the user's temporary folder turns on both. Tested afresh at every call, over a
// seam that reads the environment and names the temporary folder (win/paint_probe.hpp gives the
// system's). Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace talvex::ui {

inline constexpr std::string_view kPaintTraceVariable = "TALVEX_PAINT_TRACE";
inline constexpr std::string_view kSwitchTraceVariable = "TALVEX_SWITCH_TRACE";
inline constexpr std::string_view kTraceMarkerName = "talvex-trace.on";

struct TraceEnvironment {
  // The variable's value; empty when it is unset.
  std::function<std::string(std::string_view name)> variable;
  // The user's temporary folder as UTF-8; empty when there is none.
  std::function<std::string()> temporaryFolder;
};

// TALVEX_PAINT_TRACE is exactly "1", or the marker exists (as a file or a folder).
bool paintProbeEnabled(const TraceEnvironment& environment);
// The same with TALVEX_SWITCH_TRACE and the same marker.
bool switchTraceEnabled(const TraceEnvironment& environment);

}  // namespace talvex::ui
