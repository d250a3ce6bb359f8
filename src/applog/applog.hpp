// The application log: one UTF-8 text file to which any part of the program appends time-stamped
// lines under a category ("app", "legal", "ui", "gw"), pruned of old lines at start and shown in
// Explorer from the about page.
//
// A line is "YYYY-MM-DD hh:mm:ss.mmm [category] text" followed by CR LF. The log takes the text its
// caller formats and nothing else: callers never hand it a password or a key.
//
// No file stays open: every line opens, appends to and closes the file, so a line is not lost when
// the process dies right after it. Writing and pruning never report a failure to their caller; a line
// that cannot be written is lost without a trace. Every function may be called from any thread; one
// lock, the innermost of any chain that ends in a log line, serialises appends and the pruning rewrite.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "applog/log_system.hpp"
#include "contracts/format.hpp"
#include "contracts/result.hpp"

namespace talvex::applog {

// "talvex.log" in the folder "TALVEX" under the folder that ProgramData names; when that variable is
// empty, "TALVEX-talvex.log" in the temporary folder. The environment is read at every call.
std::string ChoosePath(const LogSystem& system);
std::string Path();

// Appends one line with `text` as it stands. The time is taken before the lock, so lines of
// different threads may reach the file slightly out of time order; each reaches it whole.
void Write(LogSystem& system, std::string_view category, std::string_view text) noexcept;
void Write(std::string_view category, std::string_view text) noexcept;

// Formats the text with contracts::Format and appends it as Write does. A format given without
// arguments is written unchanged, so a text holding '%' needs no escaping.
template <class... Args>
void Logf(std::string_view category, std::string_view format, const Args&... args) noexcept {
  if constexpr (sizeof...(Args) == 0) {
    Write(category, format);
  } else {
    try {
      Write(category, contracts::Format(format, args...));
    } catch (...) {
      // Out of memory while formatting: the line is lost, the caller goes on.
    }
  }
}

// Logs "---- 启动 <version> ----" under "app".
void Startup(std::string_view version) noexcept;

// Removes the lines stamped more than `age` before now; the file is deleted when no line remains and
// left untouched when none goes. Lines without a readable stamp always stay.
void PruneStale(LogSystem& system, std::chrono::nanoseconds age) noexcept;
void PruneStale(std::chrono::nanoseconds age) noexcept;

// Shows the log file selected in Explorer, first logging a note under "app" when the file does not
// exist yet (which creates it). When Explorer cannot be started that way, opens the log's folder
// instead; the error is that second start's.
contracts::Status OpenLogs(LogSystem& system);
contracts::Status OpenLogs();

}  // namespace talvex::applog
