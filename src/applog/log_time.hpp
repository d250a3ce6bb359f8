// The time stamp both logs write: local time as "YYYY-MM-DD hh:mm:ss.mmm", always 23 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/time.hpp"

namespace talvex::applog {

inline constexpr std::size_t kLineTimeSize = 23;

// `time` on the wall clock of its own zone (Now() gives the local one), milliseconds cut, not rounded.
std::string FormatLineTime(const contracts::Time& time);

// Reads exactly the 23-character form as a local time and gives its instant in Unix nanoseconds;
// nothing when the text is not that form or names no real moment (month 13, 30 February, 24:00).
std::optional<std::int64_t> ParseLineTime(std::string_view text);

// Reads "YYYY-MM-DD hh:mm:ss" as a local time, optionally followed by '.' and any number of digits of
// a fraction, which is kept (older crash headers were written without milliseconds).
std::optional<std::int64_t> ParseLineTimeSeconds(std::string_view text);

}  // namespace talvex::applog
