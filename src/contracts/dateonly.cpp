// Calendar dates: parsing, arithmetic on UTC midnights, text and JSON forms.
#include "contracts/dateonly.hpp"

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "contracts/detail/layout_parser.hpp"
#include "contracts/format.hpp"

namespace talvex::contracts {

namespace {

using std::chrono::sys_days;

DateOnly fromSysDays(sys_days days) {
  const std::chrono::year_month_day date{days};
  return DateOnly{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day()))};
}

// Midnight UTC of the date. Out-of-range months carry into years and out-of-range days into the
// following (or, for day 0 and below, the preceding) months, so every DateOnly names some day.
sys_days toSysDays(int year, std::int64_t month, int day) {
  using namespace std::chrono;
  // The month count from year 0 is split back with floor division, so a negative index lands in an
  // earlier year. For example, year 2024 and month 14 give 24301, which is 2025 month 2. An index
  // of -1 gives carriedYear (-1-11)/12 = -1 and month 12.
  const std::int64_t monthIndex = static_cast<std::int64_t>(year) * 12 + (month - 1);
  const std::int64_t carriedYear = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  const auto carriedMonth = static_cast<unsigned>(monthIndex - carriedYear * 12 + 1);
  const sys_days first{std::chrono::year{static_cast<int>(carriedYear)} / std::chrono::month{carriedMonth} / 1};
  // The day is an offset from the first of the carried month, so day 0 is the previous month's
  // last day. Feb 1, 2023 plus 30 days is Mar 3, which is how AddMonths rolls Jan 31 forward.
  return first + days{static_cast<std::int64_t>(day) - 1};
}

sys_days toSysDays(const DateOnly& date) { return toSysDays(date.Year, date.Month, date.Day); }

// The string that `json` holds, or no string for null.
Result<std::optional<std::string>> readJSONString(std::string_view json) {
  // Parsing without exceptions marks bad input as discarded, so malformed JSON becomes an error
  // result instead of a throw.
  const nlohmann::json value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (value.is_discarded()) return Errorf("json: invalid date value %q", json);
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return Errorf("json: cannot unmarshal %s into a date", value.type_name());
  return std::optional<std::string>(value.get<std::string>());
}

}  // namespace

DateOnly DateOnlyFromTime(const Time& time) {
  using namespace std::chrono;
  // Flooring to whole seconds and then to whole days sends instants before 1970 to the earlier
  // day. For example, -1 ns is 1969-12-31 at offset 0. The offset is added before the day is
  // taken, so the date is the one on the zone's own clock.
  const sys_seconds utc = floor<seconds>(sys_time<nanoseconds>(nanoseconds(time.unixNanos)));
  return fromSysDays(floor<days>(utc + seconds(time.utcOffsetSeconds)));
}

DateOnly Today() { return DateOnlyFromTime(Now()); }

Result<DateOnly> ParseDateOnly(std::string_view text) {
  Result<detail::LayoutFields> parsed = detail::parseLayout(text, detail::kDateLayoutText, detail::kDateLayout);
  if (!parsed.ok()) return std::move(parsed).error();
  return DateOnly{parsed->year, parsed->month, parsed->day};
}

DateOnly AddDays(const DateOnly& date, int days) {
  return fromSysDays(toSysDays(date) + std::chrono::days(days));
}

// The month sum is done in 64 bits, so a months value near the int limit cannot overflow before
// toSysDays carries it into years.
DateOnly AddMonths(const DateOnly& date, int months) {
  return fromSysDays(toSysDays(date.Year, static_cast<std::int64_t>(date.Month) + months, date.Day));
}

// Both dates are normalized first, so a date with an out-of-range day compares by the day it
// actually names.
bool Before(const DateOnly& a, const DateOnly& b) { return toSysDays(a) < toSysDays(b); }

// Fields are printed as stored, not normalized. A year past 9999 gets more than four digits.
std::string String(const DateOnly& date) { return Format("%04d-%02d-%02d", date.Year, date.Month, date.Day); }

std::string MarshalJSON(const DateOnly& date) {
  // The text form holds only digits and '-', which JSON needs no escapes for.
  return "\"" + String(date) + "\"";
}

Status UnmarshalJSON(std::string_view json, DateOnly& date) {
  Result<std::optional<std::string>> text = readJSONString(json);
  if (!text.ok()) return std::move(text).error();
  if (!text->has_value()) return Error("json: cannot unmarshal null into a date");
  // An empty JSON string succeeds and leaves `date` untouched. Null is rejected just above.
  if ((*text)->empty()) return {};
  Result<DateOnly> parsed = ParseDateOnly(**text);
  if (!parsed.ok()) return std::move(parsed).error();
  date = *parsed;
  return {};
}

Status UnmarshalJSON(std::string_view json, std::optional<DateOnly>& date) {
  Result<std::optional<std::string>> text = readJSONString(json);
  if (!text.ok()) return std::move(text).error();
  // Null and "" both clear the optional, while any other string must parse.
  if (!text->has_value() || (*text)->empty()) {
    date.reset();
    return {};
  }
  Result<DateOnly> parsed = ParseDateOnly(**text);
  if (!parsed.ok()) return std::move(parsed).error();
  date = *parsed;
  return {};
}

}  // namespace talvex::contracts
