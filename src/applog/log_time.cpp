// Local time stamps of the logs, written and read back.
#include "applog/log_time.hpp"

#include <chrono>

#include "contracts/format.hpp"

namespace talvex::applog {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMilli = 1'000'000;

struct WallClock {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;
};

// Reads `count` ASCII digits at `at`; nothing when any of them is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The fixed part "YYYY-MM-DD hh:mm:ss" (19 bytes) at the start of `text`.
std::optional<WallClock> readSeconds(std::string_view text) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  const auto hour = digitsAt(text, 11, 2);
  const auto minute = digitsAt(text, 14, 2);
  const auto second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return WallClock{*year, *month, *day, *hour, *minute, *second, 0};
}

// The instant at which the local wall clock shows `clock`, or nothing for a clock that names no day.
std::optional<std::int64_t> localInstant(const WallClock& clock) {
  using namespace std::chrono;
  const year_month_day date{year{clock.year}, month{static_cast<unsigned>(clock.month)},
                            day{static_cast<unsigned>(clock.day)}};
  if (!date.ok() || clock.hour > 23 || clock.minute > 59 || clock.second > 59) return std::nullopt;
  const std::int64_t asIfUtc = static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 +
                               clock.hour * 3600 + clock.minute * 60 + clock.second;
  // The offset belongs to the instant, which is what is being sought: one correction step finds it
  // everywhere except in the hour a daylight-saving change repeats or skips, where either answer will do.
  const std::int32_t guess = contracts::LocalUtcOffsetSeconds(asIfUtc * kNanosPerSecond);
  const std::int32_t offset = contracts::LocalUtcOffsetSeconds((asIfUtc - guess) * kNanosPerSecond);
  return (asIfUtc - offset) * kNanosPerSecond + clock.nanos;
}

}  // namespace

std::string FormatLineTime(const contracts::Time& time) {
  using namespace std::chrono;
  const std::int64_t seconds = floor<std::chrono::seconds>(nanoseconds(time.unixNanos)).count();
  const std::int64_t millis = (time.unixNanos - seconds * kNanosPerSecond) / kNanosPerMilli;
  const sys_seconds wall{std::chrono::seconds(seconds + time.utcOffsetSeconds)};
  const sys_days day = floor<days>(wall);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{wall - day};
  return contracts::Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                           static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                           clock.hours().count(), clock.minutes().count(), clock.seconds().count(), millis);
}

std::optional<std::int64_t> ParseLineTime(std::string_view text) {
  if (text.size() != kLineTimeSize || text[19] != '.') return std::nullopt;
  std::optional<WallClock> clock = readSeconds(text);
  const auto millis = digitsAt(text, 20, 3);
  if (!clock || !millis) return std::nullopt;
  clock->nanos = *millis * kNanosPerMilli;
  return localInstant(*clock);
}

std::optional<std::int64_t> ParseLineTimeSeconds(std::string_view text) {
  std::optional<WallClock> clock = readSeconds(text);
  if (!clock) return std::nullopt;
  std::string_view rest = text.substr(19);
  if (rest.empty()) return localInstant(*clock);
  if (rest.front() != '.' || rest.size() == 1) return std::nullopt;
  std::int64_t scale = kNanosPerSecond;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    scale /= 10;  // digits past the ninth add nothing
    clock->nanos += (c - '0') * scale;
  }
  return localInstant(*clock);
}

}  // namespace talvex::applog
