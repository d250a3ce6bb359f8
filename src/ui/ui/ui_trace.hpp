// The window program's trace lines: written to the application log under "ui" only while the
// environment variable TALVEX_UI_TRACE is not empty, so a user can switch them on for one run.
#pragma once

#include <string_view>

namespace talvex::ui {

inline constexpr std::string_view kUiTraceVariable = "TALVEX_UI_TRACE";

// Writes `text` as one line under "ui". The variable is read at every call, so it may change while
// the program runs. Any thread; never fails.
void uiTrace(std::string_view text) noexcept;

}  // namespace talvex::ui
