/*
 * Tests the log's timestamp text. FormatLineTime writes a time's local wall clock as "YYYY-MM-DD
 * HH:MM:SS.mmm" in 23 characters, cutting off anything below a millisecond. ParseLineTime reads
 * exactly that form back into Unix nanoseconds and rejects anything else. ParseLineTimeSeconds
 * accepts the seconds form with an optional fraction of any length.
 */
#include "applog/log_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace talvex::applog {
namespace {

// Times are in nanoseconds.
constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kSecond = 1'000 * kMilli;
// 2024-05-01T00:30:00Z
constexpr std::int64_t kMayFirst = 1714523400 * kSecond;

// The offset is the machine's own offset at that instant, so the round trips below hold in any
// time zone.
contracts::Time local(std::int64_t unixNanos) { return {unixNanos, contracts::LocalUtcOffsetSeconds(unixNanos)}; }

struct FormatCase {
  contracts::Time time;
  const char* text;
};

// The offset is added to UTC: with +8 h, 00:30:05.007 is written as 08:30:05.007, and with -5 h
// the date moves back to the day before. One nanosecond before the epoch is written as the
// millisecond before it, so cutting goes toward the earlier time. A +5:45 offset checks offsets
// that are not whole hours.
const FormatCase kFormats[] = {
    {{kMayFirst + 5 * kSecond + 7 * kMilli, 8 * 3600}, "2024-05-01 08:30:05.007"},
    {{kMayFirst, 0}, "2024-05-01 00:30:00.000"},
    {{kMayFirst + 999'999'999, 0}, "2024-05-01 00:30:00.999"},  // cut, not rounded up
    {{kMayFirst, -5 * 3600}, "2024-04-30 19:30:00.000"},
    {{-1, 0}, "1969-12-31 23:59:59.999"},
    {{0, 5 * 3600 + 45 * 60}, "1970-01-01 05:45:00.000"},
};

TEST(FormatLineTime, WritesTheWallClockWithZeroPaddedMillisecondsIn23Characters) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.text);
    const std::string text = FormatLineTime(c.time);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), kLineTimeSize);
  }
}

TEST(ParseLineTime, ReadsBackTheLocalTimeToTheMillisecond) {
  // One instant lies 200 days earlier, at another time of year, where the local offset may differ.
  const std::int64_t instants[] = {kMayFirst, kMayFirst + 7 * kMilli, kMayFirst + 123'456'789,
                                   kMayFirst - 200LL * 86400 * kSecond, kMayFirst + 999 * kMilli};
  for (std::int64_t instant : instants) {
    const std::string text = FormatLineTime(local(instant));
    SCOPED_TRACE(text);
    const std::optional<std::int64_t> parsed = ParseLineTime(text);
    ASSERT_TRUE(parsed.has_value());
    // The expected value is the instant cut to the millisecond, so kMayFirst + 123,456,789 ns
    // reads back as kMayFirst + 123 ms.
    EXPECT_EQ(*parsed, instant / kMilli * kMilli);
  }
}

TEST(ParseLineTime, RejectsAnythingButTheExactForm) {
  // The rejected texts cover wrong length, wrong separators, non-digits, values out of range for
  // month, hour, minute and second, and days that do not exist in that month.
  const char* const kRejected[] = {
      "2024-05-01 08:30:05.07",    // short milliseconds
      "2024-05-01 08:30:05.0071",  // one byte too many
      "2024-05-01 08:30:05,007",
      "2024-05-01T08:30:05.007",
      "2024/05/01 08:30:05.007",
      "2024-05-01 08:30:0x.007",
      "2024-13-01 08:30:05.007",
      "2024-00-01 08:30:05.007",
      "2023-02-29 08:30:05.007",  // no leap day that year
      "2024-04-31 08:30:05.007",
      "2024-05-01 24:00:00.000",
      "2024-05-01 08:60:00.000",
      "2024-05-01 08:30:60.000",
      "[024-05-01 08:30:05.007",
      "",
  };
  for (const char* text : kRejected) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseLineTime(text).has_value());
  }
}

TEST(ParseLineTime, AcceptsALeapDay) {
  EXPECT_TRUE(ParseLineTime("2024-02-29 23:59:59.999").has_value());
}

TEST(ParseLineTimeSeconds, ReadsTheFormWithoutMillisecondsAndAnyFraction) {
  // The first 19 characters are "YYYY-MM-DD HH:MM:SS"; the fractions below are added to that.
  const std::string base = FormatLineTime(local(kMayFirst)).substr(0, 19);
  struct Case {
    std::string text;
    std::int64_t offsetFromBase;
  };
  // ".5" means 500 ms, and only the first nine fraction digits count, so ".123456789123" gives
  // 123,456,789 ns.
  const Case kCases[] = {
      {base, 0},
      {base + ".5", 500 * kMilli},
      {base + ".007", 7 * kMilli},
      {base + ".123456789123", 123'456'789},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::int64_t> parsed = ParseLineTimeSeconds(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, kMayFirst + c.offsetFromBase);
  }
}

TEST(ParseLineTimeSeconds, RejectsAnEmptyFractionAndTrailingText) {
  // A dot with no digits, a trailing blank, a non-digit in the fraction, missing seconds and a day
  // that does not exist are each rejected.
  const char* const kRejected[] = {"2024-05-01 08:30:05.", "2024-05-01 08:30:05 ", "2024-05-01 08:30:05.0x",
                                   "2024-05-01 08:30", "2024-02-30 08:30:05"};
  for (const char* text : kRejected) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseLineTimeSeconds(text).has_value());
  }
}

}  // namespace
}  // namespace talvex::applog
