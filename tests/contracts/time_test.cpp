/*
 * Checks the RFC 3339 formatter and parser on a Time that pairs Unix nanoseconds with a UTC offset
 * in seconds. One shared table drives both directions, so each row proves that formatting and then
 * parsing gives back the same instant and offset. Further cases cover lenient input, the exact
 * error messages for bad shapes and ranges, and the int64 nanosecond limits. Now and the local
 * offset are checked against the system clock.
 */
#include "contracts/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace talvex::contracts {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// 2024-05-01T00:30:00Z
constexpr std::int64_t kMayFirst = 1714523400 * kSecond;

// One round-trip row: the Time fed to the formatter and the exact text it must produce.
struct TextCase {
  Time time;
  const char* text;
};

// Each row formats to its text, and the text parses back to the same instant and offset.
const TextCase kRoundTrips[] = {
    {{0, 0}, "1970-01-01T00:00:00Z"},
    {{-1, 0}, "1969-12-31T23:59:59.999999999Z"},
    {{kMayFirst + 250'000'000, 8 * 3600}, "2024-05-01T08:30:00.25+08:00"},
    {{kMayFirst, -5 * 3600}, "2024-04-30T19:30:00-05:00"},
    {{kMayFirst, -(3 * 3600 + 1800)}, "2024-04-30T21:00:00-03:30"},
    {{kMayFirst, 5 * 3600 + 45 * 60}, "2024-05-01T06:15:00+05:45"},
    {{kMayFirst + 100'000'000, 0}, "2024-05-01T00:30:00.1Z"},
    {{kMayFirst + 123'456'789, 0}, "2024-05-01T00:30:00.123456789Z"},
    {{kMayFirst + 1, 0}, "2024-05-01T00:30:00.000000001Z"},
    {{kMayFirst + 120'000, 0}, "2024-05-01T00:30:00.00012Z"},
    {{kMayFirst + 500'000'000, -3600}, "2024-04-30T23:30:00.5-01:00"},
};

TEST(FormatRFC3339, TrimsTheFractionAndNamesTheOffset) {
  for (const TextCase& c : kRoundTrips) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatRFC3339(c.time), c.text);
  }
}

TEST(ParseRFC3339, ReadsBackWhatFormatWrites) {
  for (const TextCase& c : kRoundTrips) {
    SCOPED_TRACE(c.text);
    Result<Time> parsed = ParseRFC3339(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    // Time equality covers the offset too, so a parsed +08:00 must come back as 28800 seconds and
    // not only as the same instant.
    EXPECT_EQ(*parsed, c.time);
  }
}

TEST(FormatRFC3339, ShowsAnOffsetWithSecondsAsItsWholeMinutes) {
  // The wall clock follows the written offset, so the text still names the same instant.
  const Time odd{0, 3600 + 75};
  // With 3675 seconds the written offset is +01:01, or 3660, and the wall clock 01:01:00 is the
  // epoch plus 3660 seconds, so the text and the offset drop the same 15 seconds and still cancel.
  EXPECT_EQ(FormatRFC3339(odd), "1970-01-01T01:01:00+01:01");
  Result<Time> parsed = ParseRFC3339(FormatRFC3339(odd));
  ASSERT_TRUE(parsed.ok());
  // Only the instant is compared, because the text carries whole minutes and the original 3675
  // cannot come back from it.
  EXPECT_EQ(parsed->unixNanos, 0);
}

TEST(ParseRFC3339, AcceptsLowerCaseZoneAndOtherFractions) {
  struct Case {
    const char* text;
    Time want;
  };
  // Parsing is looser than formatting: it takes a lower-case z, a comma before the fraction, and
  // more than nine fraction digits, of which only the first nine count.
  const Case cases[] = {
      {"2024-05-01T00:30:00z", {kMayFirst, 0}},
      {"2024-05-01T00:30:00,5Z", {kMayFirst + 500'000'000, 0}},
      {"2024-05-01T00:30:00.1234567891Z", {kMayFirst + 123'456'789, 0}},  // past nanoseconds: dropped
      {"2024-05-01T00:30:00.000+00:00", {kMayFirst, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> parsed = ParseRFC3339(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(*parsed, c.want);
  }
}

TEST(ParseRFC3339, RejectsOtherShapesNamingThePart) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message quotes the input; a shape error also quotes the remaining text and the layout
  // element it failed on, while a range error names the field. The last row is well formed, but
  // its nanosecond count would not fit in int64.
  const Case cases[] = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"2024-05-01 08:30:00Z",
       R"(parsing time "2024-05-01 08:30:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 08:30:00Z" as "T")"},
      {"2024-05-01T08:30:00",
       R"(parsing time "2024-05-01T08:30:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-05-01T08:30:00+0800",
       R"(parsing time "2024-05-01T08:30:00+0800" as "2006-01-02T15:04:05Z07:00": cannot parse "+0800" as "Z07:00")"},
      {"2024-05-01T08:3:00Z",
       R"(parsing time "2024-05-01T08:3:00Z" as "2006-01-02T15:04:05Z07:00": cannot parse "3:00Z" as "04")"},
      {"2024-05-01T24:00:00Z", R"(parsing time "2024-05-01T24:00:00Z": hour out of range)"},
      {"2024-05-01T08:60:00Z", R"(parsing time "2024-05-01T08:60:00Z": minute out of range)"},
      {"2024-05-01T08:30:60Z", R"(parsing time "2024-05-01T08:30:60Z": second out of range)"},
      {"2024-05-01T08:30:00+25:00", R"(parsing time "2024-05-01T08:30:00+25:00": time zone offset hour out of range)"},
      {"2024-02-30T00:00:00Z", R"(parsing time "2024-02-30T00:00:00Z": day out of range)"},
      {"2024-05-01T08:30:00Zjunk", R"(parsing time "2024-05-01T08:30:00Zjunk": extra text: "junk")"},
      {"2300-01-01T00:00:00Z", R"(parsing time "2300-01-01T00:00:00Z": time out of range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Time> parsed = ParseRFC3339(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

TEST(ParseRFC3339, ReachesTheEndsOfTheNanosecondRange) {
  // The largest int64 nanosecond count is accepted exactly, one nanosecond more is rejected, and
  // the smallest count is reachable below the epoch, so the limit falls on the nanosecond total.
  Result<Time> last = ParseRFC3339("2262-04-11T23:47:16.854775807Z");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->unixNanos, INT64_MAX);
  EXPECT_FALSE(ParseRFC3339("2262-04-11T23:47:16.854775808Z").ok());
  Result<Time> first = ParseRFC3339("1677-09-21T00:12:43.145224192Z");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->unixNanos, INT64_MIN);
}

TEST(Now, IsTheSystemTimeInTheLocalZone) {
  const auto before = std::chrono::system_clock::now();
  const Time now = Now();
  const auto after = std::chrono::system_clock::now();
  const auto nanos = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };
  // Now is bracketed by two system_clock readings taken around it, so its nanoseconds must fall
  // between them.
  EXPECT_LE(nanos(before), now.unixNanos);
  EXPECT_GE(nanos(after), now.unixNanos);
  // The offset is the one LocalUtcOffsetSeconds gives for that same instant.
  EXPECT_EQ(now.utcOffsetSeconds, LocalUtcOffsetSeconds(now.unixNanos));
}

TEST(LocalUtcOffsetSeconds, IsAPresentDayZoneOffset) {
  const std::int32_t offset = LocalUtcOffsetSeconds(Now().unixNanos);
  EXPECT_GE(offset, -12 * 3600);
  EXPECT_LE(offset, 14 * 3600);
  EXPECT_EQ(offset % (15 * 60), 0);  // every zone in use today is a multiple of a quarter hour
}

}  // namespace
}  // namespace talvex::contracts
