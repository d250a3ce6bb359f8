// The drop target's diagnosis log: one line per installation and per drop, appended to the file
// that TALVEX_DROP_LOG names. Off when the variable is empty or unset; a file that cannot be
// written is passed over in silence, so a drop never fails for its log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvex::ui {

inline constexpr std::string_view kDropLogVariable = "TALVEX_DROP_LOG";

// Appends `line` and LF to the log, when there is one.
void dropLog(std::string_view line);

// The paths as the log shows them: in square brackets, separated by single blanks.
std::string dropLogPaths(const std::vector<std::string>& paths);

}  // namespace talvex::ui
