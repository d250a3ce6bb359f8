/*
 * Table-driven checks of three text helpers: the first run of digits in a text, the digits
 * following a "-v" option, and whether a number appears in a separated list.
 */
#include "core/detail/process_patterns.hpp"

#include <gtest/gtest.h>

namespace talvex::core::detail {
namespace {

// Only ASCII digits count, so the full-width digit in "１2" is skipped.
TEST(FirstDigitRun, FindsTheFirstRunOfDigits) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {{"abc", ""}, {"", ""}, {"a12b34", "12"}, {"007x", "007"}, {"x-9", "9"}, {"１2", "2"}};
  for (const auto& c : cases) EXPECT_EQ(firstDigitRun(c.text), c.want) << c.text;
}

// A "-v" not followed by blanks and digits is passed over and the search goes on, so "-v x -v 4"
// gives "4". The match is case-sensitive.
TEST(MuMuInstanceOption, MatchesDashVBlanksAndDigits) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"-v 3", "3"},          {"-v3", "3"},        {"-v\t\n\f\r 12x", "12"}, {"-v x -v 4", "4"},
      {"--verbose -v9", "9"}, {"-v", ""},           {"-v  ", ""},             {"-V 3", ""},
      {"-v\v3", ""},  // vertical tab is not \s in RE2
      {"a-v-v5", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(mumuInstanceOption(c.text), c.want) << c.text;
}

// A token must equal the number exactly: "05" does not match "5", "12" does not contain "1", and
// an empty number never matches.
TEST(NumberListContains, SplitsAtDashesCommasSemicolonsAndBlanks) {
  struct {
    const char* list;
    const char* number;
    bool want;
  } cases[] = {
      {"1-2-3", "2", true},    {"1,2;3", "3", true}, {" 4 \t5 ", "5", true}, {"--1--", "1", true},
      {"12", "1", false},      {"05", "5", false},   {"", "1", false},       {"1", "", false},
      {"1-2", "1-2", false},   {"7\n8", "8", true},
  };
  for (const auto& c : cases) EXPECT_EQ(numberListContains(c.list, c.number), c.want) << c.list << " / " << c.number;
}

}  // namespace
}  // namespace talvex::core::detail
