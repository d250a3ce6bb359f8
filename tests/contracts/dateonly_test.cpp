/*
 * Exercises the calendar-date type: strict parsing of four-two-two digit text, with errors that
 * name the failing part, and month and day arithmetic. It also covers ordering, dates taken from a
 * zoned time or the local clock, and JSON reading and writing. Case tables run in loops under
 * SCOPED_TRACE, so a failure names its row. The JSON tests also show that a failed read leaves the
 * target as it was, and that the optional overload reads null or empty text as no date.
 */
#include "contracts/dateonly.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace talvex::contracts {
namespace {

// The Time cases below hold nanosecond counts, so whole-second epoch timestamps are scaled by
// this.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

TEST(ParseDateOnly, AcceptsExistingDays) {
  struct Case {
    const char* text;
    DateOnly want;
  };
  // The rows cover both ends of the four-digit year range and both leap-year rules for February
  // 29: 2000 is a leap year because it divides by 400, even though it also divides by 100.
  const Case cases[] = {
      {"2024-02-29", {2024, 2, 29}},  // leap year
      {"2000-02-29", {2000, 2, 29}},  // divisible by 400
      {"2024-02-05", {2024, 2, 5}},
      {"0001-01-01", {1, 1, 1}},
      {"9999-12-31", {9999, 12, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<DateOnly> parsed = ParseDateOnly(c.text);
    // ASSERT ends the row before a failed result is dereferenced, and it prints the parser's
    // message.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(*parsed, c.want);
  }
}

TEST(ParseDateOnly, RejectsAnythingElseNamingThePart) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Range failures leave out the layout, while shape failures quote the layout and the unparsed
  // remainder. For "2024-2-5" the year matched, so the remainder "2-5" is shown against the month
  // field "01". 1900 is not a leap year, because it divides by 100 but not by 400. A trailing
  // non-ASCII character shows up in the message as backslash-x escapes of its UTF-8 bytes.
  const Case cases[] = {
      {"2023-02-29", R"(parsing time "2023-02-29": day out of range)"},
      {"1900-02-29", R"(parsing time "1900-02-29": day out of range)"},
      {"2024-04-31", R"(parsing time "2024-04-31": day out of range)"},
      {"2024-01-00", R"(parsing time "2024-01-00": day out of range)"},
      {"2024-13-01", R"(parsing time "2024-13-01": month out of range)"},
      {"2024-00-10", R"(parsing time "2024-00-10": month out of range)"},
      {"2024-2-5", R"(parsing time "2024-2-5" as "2006-01-02": cannot parse "2-5" as "01")"},
      {"2024-02-5", R"(parsing time "2024-02-5" as "2006-01-02": cannot parse "5" as "02")"},
      {"2024/02/05", R"(parsing time "2024/02/05" as "2006-01-02": cannot parse "/02/05" as "-")"},
      {"24-02-05", R"(parsing time "24-02-05" as "2006-01-02": cannot parse "24-02-05" as "2006")"},
      {" 2024-02-05", R"(parsing time " 2024-02-05" as "2006-01-02": cannot parse " 2024-02-05" as "2006")"},
      {"", R"(parsing time "" as "2006-01-02": cannot parse "" as "2006")"},
      {"2024-02-05 ", R"(parsing time "2024-02-05 ": extra text: " ")"},
      {"2023-02-30 ", R"(parsing time "2023-02-30 ": extra text: " ")"},  // extra text is seen first
      {"2024-02-05日", R"(parsing time "2024-02-05\xe6\x97\xa5": extra text: "\xe6\x97\xa5")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<DateOnly> parsed = ParseDateOnly(c.text);
    // ASSERT ends the row before error() is read from a result that did not fail.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.message);
  }
}

// Row shared by the AddMonths and AddDays tables: a start date, a signed shift and the expected
// date.
struct ShiftCase {
  DateOnly from;
  int by;
  DateOnly want;
};

TEST(AddMonths, KeepsTheDayNumberAndRollsOverflowIntoTheNextMonth) {
  // AddMonths keeps the day number and lets any excess spill into the next month. Jan 31 plus one
  // month is Feb 31, which is two days past Feb 29 in 2024, so Mar 2. Going back works the same
  // way, since Mar 31 minus one month is also Feb 31. Twelve months from a leap day gives Feb 29
  // 2025, which does not exist, so the result is Mar 1.
  const ShiftCase cases[] = {
      {{2024, 1, 31}, 1, {2024, 3, 2}},    // February 2024 has 29 days
      {{2023, 1, 31}, 1, {2023, 3, 3}},    // February 2023 has 28
      {{2024, 3, 31}, -1, {2024, 3, 2}},
      {{2023, 3, 31}, -1, {2023, 3, 3}},
      {{2024, 2, 29}, 12, {2025, 3, 1}},
      {{2024, 1, 15}, 1, {2024, 2, 15}},
      {{2024, 12, 5}, 1, {2025, 1, 5}},
      {{2024, 1, 5}, -1, {2023, 12, 5}},
      {{2024, 5, 20}, -24, {2022, 5, 20}},
      {{2024, 5, 20}, 0, {2024, 5, 20}},
      {{2024, 8, 31}, 1, {2024, 10, 1}},
  };
  for (const ShiftCase& c : cases) {
    // The trace reads like "2024-01-31 + 1", built with the String formatter that is tested
    // further down.
    SCOPED_TRACE(String(c.from) + " + " + std::to_string(c.by));
    EXPECT_EQ(AddMonths(c.from, c.by), c.want);
  }
}

TEST(AddDays, CarriesAcrossMonthsAndYears) {
  // Adding 366 to Jan 1 2024 lands on Jan 1 2025 because 2024 has 366 days. Subtracting 365 lands
  // on Jan 1 2023 because 2023 has 365.
  const ShiftCase cases[] = {
      {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},
      {{2024, 12, 31}, 1, {2025, 1, 1}},
      {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{2025, 1, 1}, -1, {2024, 12, 31}},
      {{2024, 1, 1}, 366, {2025, 1, 1}},
      {{2024, 1, 1}, -365, {2023, 1, 1}},
      {{2024, 6, 15}, 0, {2024, 6, 15}},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(String(c.from) + " + " + std::to_string(c.by));
    EXPECT_EQ(AddDays(c.from, c.by), c.want);
  }
}

// Equal dates give false. The other rows cross a month and a year boundary.
TEST(Before, IsStrictlyEarlier) {
  struct Case {
    DateOnly a;
    DateOnly b;
    bool want;
  };
  const Case cases[] = {
      {{2024, 2, 5}, {2024, 2, 5}, false},
      {{2024, 2, 5}, {2024, 2, 6}, true},
      {{2024, 2, 6}, {2024, 2, 5}, false},
      {{2023, 12, 31}, {2024, 1, 1}, true},
      {{2024, 1, 31}, {2024, 2, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.a) + " < " + String(c.b));
    EXPECT_EQ(Before(c.a, c.b), c.want);
  }
}

TEST(DateOnlyFromTime, UsesTheTimesOwnZone) {
  struct Case {
    const char* what;
    Time time;
    DateOnly want;
  };
  // A Time pairs a nanosecond instant with an offset in seconds, and the date is taken in that
  // offset. Jan 31 23:30Z plus one hour is 00:30 on Feb 1. Mar 1 02:00Z minus five hours is 21:00
  // on Feb 29.
  const std::int64_t lateJan31 = 1706743800 * kNanosPerSecond;  // 2024-01-31T23:30:00Z
  const std::int64_t earlyMar1 = 1709258400 * kNanosPerSecond;  // 2024-03-01T02:00:00Z
  // -1 ns must round down to the previous day rather than toward the epoch's own day.
  const Case cases[] = {
      {"UTC", {lateJan31, 0}, {2024, 1, 31}},
      {"an hour east is the next day", {lateJan31, 3600}, {2024, 2, 1}},
      {"five hours west is the leap day", {earlyMar1, -5 * 3600}, {2024, 2, 29}},
      {"just before the epoch", {-1, 0}, {1969, 12, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DateOnlyFromTime(c.time), c.want);
  }
}

TEST(Today, IsTheLocalDateOfNow) {
  // Now() is read on both sides of Today() because the day may turn between the calls, so today
  // must equal one of the two.
  const DateOnly before = DateOnlyFromTime(Now());
  const DateOnly today = Today();
  const DateOnly after = DateOnlyFromTime(Now());
  EXPECT_TRUE(today == before || today == after);
}

// The year is zero-padded to four digits, so year 5 prints as 0005. MarshalJSON wraps the same
// text in double quotes.
TEST(String, WritesFourTwoAndTwoDigits) {
  EXPECT_EQ(String({2024, 2, 5}), "2024-02-05");
  EXPECT_EQ(String({5, 1, 1}), "0005-01-01");
  EXPECT_EQ(MarshalJSON({2024, 12, 31}), R"("2024-12-31")");
}

TEST(UnmarshalJSON, ReadsAJSONDateString) {
  DateOnly date{2000, 1, 1};
  ASSERT_TRUE(UnmarshalJSON(R"("2024-02-05")", date).ok());
  EXPECT_EQ(date, (DateOnly{2024, 2, 5}));
  ASSERT_TRUE(UnmarshalJSON(" \"2024-02-06\"\n", date).ok());
  EXPECT_EQ(date, (DateOnly{2024, 2, 6}));
  ASSERT_TRUE(UnmarshalJSON(R"("\u0032024-02-07")", date).ok());  // escapes are JSON's business
  EXPECT_EQ(date, (DateOnly{2024, 2, 7}));
}

// An empty JSON string is read as success with no change, so the date keeps its earlier value.
TEST(UnmarshalJSON, LeavesTheDateForAnEmptyString) {
  DateOnly date{2024, 2, 5};
  ASSERT_TRUE(UnmarshalJSON(R"("")", date).ok());
  EXPECT_EQ(date, (DateOnly{2024, 2, 5}));
}

TEST(UnmarshalJSON, FailsWithoutTouchingTheDate) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Values of another JSON kind are refused by naming that kind. A date string that fails to parse
  // carries the ParseDateOnly message. Text that is not valid JSON is quoted in the message. Each
  // row starts from 2000-01-01 and checks that the failure left the date there.
  const Case cases[] = {
      {R"("2024-13-01")", R"(parsing time "2024-13-01": month out of range)"},
      {R"("2024-02-05 ")", R"(parsing time "2024-02-05 ": extra text: " ")"},
      {"null", "json: cannot unmarshal null into a date"},
      {"20240205", "json: cannot unmarshal number into a date"},
      {"true", "json: cannot unmarshal boolean into a date"},
      {R"(["2024-02-05"])", "json: cannot unmarshal array into a date"},
      {R"("2024-02-05)", R"(json: invalid date value "\"2024-02-05")"},
      {"", R"(json: invalid date value "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DateOnly date{2000, 1, 1};
    Status status = UnmarshalJSON(c.json, date);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.message);
    EXPECT_EQ(date, (DateOnly{2000, 1, 1}));
  }
}

// Null, an empty string, and null with blanks around it all clear a set optional to nullopt. A
// real date fills an empty optional.
TEST(UnmarshalJSONOptional, ReadsNullAndEmptyAsNoDate) {
  for (const char* json : {"null", R"("")", " null "}) {
    SCOPED_TRACE(json);
    std::optional<DateOnly> date = DateOnly{2024, 2, 5};
    ASSERT_TRUE(UnmarshalJSON(json, date).ok());
    EXPECT_EQ(date, std::nullopt);
  }
  std::optional<DateOnly> date;
  ASSERT_TRUE(UnmarshalJSON(R"("2024-02-29")", date).ok());
  EXPECT_EQ(date, (DateOnly{2024, 2, 29}));
}

// An invalid date, a number and an object all fail, and the optional keeps its earlier value
// instead of being reset.
TEST(UnmarshalJSONOptional, FailsWithoutTouchingTheDate) {
  for (const char* json : {R"("2024-13-01")", "0", "{}"}) {
    SCOPED_TRACE(json);
    std::optional<DateOnly> date = DateOnly{2024, 2, 5};
    EXPECT_FALSE(UnmarshalJSON(json, date).ok());
    EXPECT_EQ(date, (DateOnly{2024, 2, 5}));
  }
}

}  // namespace
}  // namespace talvex::contracts
