/*
 * Checks that parseInt32 accepts only a whole string of ASCII decimal digits, with at most one
 * leading sign, whose value fits in a signed 32-bit integer. It returns nullopt for anything else,
 * including blanks, hex and overflow.
 */
#include "core/detail/int32_text.hpp"

#include <gtest/gtest.h>

namespace talvex::core::detail {
namespace {

TEST(ParseInt32, AcceptsSignedDecimalsThatFit) {
  struct {
    const char* text;
    std::optional<std::int32_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
      {"１", std::nullopt},  // full-width digit
  };
  // The text is streamed in quotes so that blank-padded failures stay visible.
  for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace talvex::core::detail
