// DateOnly: a calendar date without time or zone, written YYYY-MM-DD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "contracts/time.hpp"

namespace talvex::contracts {

struct DateOnly {
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31

  friend bool operator==(const DateOnly&, const DateOnly&) = default;
};

// The calendar date of `time` in its own zone.
DateOnly DateOnlyFromTime(const Time& time);
// The local calendar date of now.
DateOnly Today();
// Exactly "YYYY-MM-DD" naming a day that exists; nothing else, not even a blank, is accepted.
Result<DateOnly> ParseDateOnly(std::string_view text);
DateOnly AddDays(const DateOnly& date, int days);
// Keeps the day number; a day the target month lacks rolls into the next month (Jan 31 + 1 = Mar 3).
DateOnly AddMonths(const DateOnly& date, int months);
bool Before(const DateOnly& a, const DateOnly& b);
std::string String(const DateOnly& date);

// JSON string form. An empty JSON string leaves `date` as it was and succeeds; any other string
// must parse. On failure `date` is left as it was.
std::string MarshalJSON(const DateOnly& date);
Status UnmarshalJSON(std::string_view json, DateOnly& date);
// An optional date: JSON null and the empty string both read as "no date", so a state file that
// holds "" never turns into a zero date that the next start could not read back.
Status UnmarshalJSON(std::string_view json, std::optional<DateOnly>& date);

}  // namespace talvex::contracts
