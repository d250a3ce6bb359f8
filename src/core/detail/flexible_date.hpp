// Expiry dates as people type them into node lists.
#pragma once

#include <string_view>

#include "contracts/dateonly.hpp"
#include "contracts/result.hpp"

namespace talvex::core::detail {

// The date of the first of these forms that reads the whole text (a time of day is read, checked
// and dropped; no zone shift):
//   YYYY-MM-DD    YYYY/M/D    YYYY.M.D    (M and D: one or two digits after "/" and ".")
//   YYYY-MM-DD-H:MM:SS    YYYY-MM-DD H:MM:SS    YYYY-MM-DDTH:MM:SS   (seconds may carry a fraction)
// Hours are 0..23, minutes and seconds 0..59, and the date must exist. Otherwise the error is
// ParseDateOnly's for the text.
contracts::Result<contracts::DateOnly> parseFlexibleDate(std::string_view text);

}  // namespace talvex::core::detail
