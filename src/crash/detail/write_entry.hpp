// The one way a crash entry reaches the crash log or, failing that, standard error.
#pragma once

#include <string_view>

#include "applog/log_system.hpp"

namespace talvex::crash::detail {

// The crash log's file name, in the program's folder or, as "TALVEX-crash.log", the temporary one.
inline constexpr std::string_view kLogFileName = "crash.log";

// Builds the entry with the current time, counts and context text, then appends it under the crash
// log's lock. Never fails; see Report in crash/crash.hpp for where the entry goes.
void writeEntry(applog::LogSystem& system, std::string_view site, std::string_view failure,
                std::string_view stack) noexcept;

}  // namespace talvex::crash::detail
