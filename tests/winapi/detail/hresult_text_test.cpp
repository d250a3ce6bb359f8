/*
 * Checks that hresultText prints the 32 bits of an HRESULT as "0x" and eight upper-case hex
 * digits, padding small values with zeros.
 */
#include "winapi/detail/hresult_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace talvex::winapi::detail {
namespace {

struct ResultCase {
  std::uint32_t bits;
  const char* text;
};

constexpr ResultCase kResults[] = {
    {0x00000000, "0x00000000"},
    {0x00000001, "0x00000001"},
    {0x80070002, "0x80070002"},  // file not found
    {0x8000FFFF, "0x8000FFFF"},  // E_UNEXPECTED, upper-case digits
    {0x80010106, "0x80010106"},
    {0xFFFFFFFF, "0xFFFFFFFF"},
};

TEST(HresultText, ShowsEightUpperCaseHexDigitsOfTheBits) {
  for (const ResultCase& c : kResults) {
    // The bits are cast to int32, so rows with the top bit set arrive as negative values and must
    // still print as their unsigned bits, e.g. 0xFFFFFFFF.
    EXPECT_EQ(hresultText(static_cast<std::int32_t>(c.bits)), c.text);
  }
}

}  // namespace
}  // namespace talvex::winapi::detail
