// The current time with its local offset, and RFC 3339 text.
#include "contracts/time.hpp"

#include <chrono>
#include <limits>
#include <optional>

#include "contracts/detail/layout_parser.hpp"
#include "contracts/detail/local_offset.hpp"
#include "contracts/format.hpp"

namespace talvex::contracts {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// std::chrono::floor rounds toward negative infinity, so -1 ns gives second -1, not 0, and a
// fraction taken from it is never negative.
std::int64_t floorSeconds(std::int64_t unixNanos) {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(unixNanos)).count();
}

// Time counts nanoseconds in 64 bits, which reaches from 1677 to 2262; none outside that range.
std::optional<std::int64_t> toUnixNanos(std::int64_t seconds, std::int64_t nanos) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Borrowing one second keeps seconds * 1e9 in range when only the sum fits. Example: -9223372037
  // s plus 145224192 ns becomes -9223372036 s and -854775808 ns, which add up to exactly
  // INT64_MIN.
  if (seconds < 0 && nanos > 0) {  // the last negative second is reachable only from above
    ++seconds;
    nanos -= kNanosPerSecond;
  }
  // The multiplication is checked first, then each direction of the addition, each without
  // overflowing.
  if (seconds > kMax / kNanosPerSecond || seconds < kMin / kNanosPerSecond) return std::nullopt;
  const std::int64_t base = seconds * kNanosPerSecond;
  if (nanos > 0 && base > kMax - nanos) return std::nullopt;
  if (nanos < 0 && base < kMin - nanos) return std::nullopt;
  return base + nanos;
}

// All nine digits are printed, then trailing zeros are dropped: 250000000 ns becomes ".25".
void appendFraction(std::string& out, std::int64_t nanos) {
  if (nanos == 0) return;
  std::string digits = Format("%09d", nanos);
  while (digits.back() == '0') digits.pop_back();
  out.append(".").append(digits);
}

void appendZone(std::string& out, std::int32_t offsetSeconds) {
  if (offsetSeconds == 0) {
    out.push_back('Z');
    return;
  }
  // Hours and minutes are split from the absolute offset: -19800 s gives 330 minutes, which prints
  // as "-05:30".
  const std::int32_t minutes = offsetSeconds < 0 ? -offsetSeconds / 60 : offsetSeconds / 60;
  out.append(Format("%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60));
}

}  // namespace

Time Now() {
  const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // The offset is looked up for the same instant that was read, not for a second clock reading.
  return Time{nanos, LocalUtcOffsetSeconds(nanos)};
}

std::int32_t LocalUtcOffsetSeconds(std::int64_t unixNanos) {
  return detail::localUtcOffsetSeconds(floorSeconds(unixNanos));
}

std::string FormatRFC3339(const Time& time) {
  using namespace std::chrono;
  // The text can name whole minutes only, so the wall clock is shown for the offset as written:
  // text and instant then still agree for the rare historical zones with an offset in seconds.
  const std::int32_t offset = time.utcOffsetSeconds / 60 * 60;
  const std::int64_t seconds = floorSeconds(time.unixNanos);
  // The UTC second plus the offset is treated as if it were UTC, so the civil-date conversions
  // below yield local wall-clock fields.
  const sys_seconds local{std::chrono::seconds(seconds + offset)};
  // Flooring to days keeps instants before 1970 on the right date, and the remainder is the time
  // of day.
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{local - day};
  std::string out = Format("%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(date.year()),
                           static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                           clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // The fraction is 0..999999999 because `seconds` was floored.
  appendFraction(out, time.unixNanos - seconds * kNanosPerSecond);
  appendZone(out, offset);
  return out;
}

Result<Time> ParseRFC3339(std::string_view text) {
  using namespace std::chrono;
  Result<detail::LayoutFields> parsed = detail::parseLayout(text, detail::kRFC3339LayoutText, detail::kRFC3339Layout);
  // The parser's error is passed on unchanged.
  if (!parsed.ok()) return std::move(parsed).error();
  const detail::LayoutFields& f = *parsed;
  const sys_days day{year{f.year} / month{static_cast<unsigned>(f.month)} / static_cast<unsigned>(f.day)};
  // The local fields minus the offset give UTC seconds: 08:30 at +08:00 (28800 s) is 00:30 UTC on
  // the same day.
  const std::int64_t seconds = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + f.hour * 3600 +
                               f.minute * 60 + f.second - f.utcOffsetSeconds;
  std::optional<std::int64_t> nanos = toUnixNanos(seconds, f.nanos);
  // Fails when the instant does not fit in Time's 64-bit nanosecond count.
  if (!nanos) return Error(Format("%s: time out of range", detail::parseFailurePrefix(text)));
  return Time{*nanos, f.utcOffsetSeconds};
}

}  // namespace talvex::contracts
