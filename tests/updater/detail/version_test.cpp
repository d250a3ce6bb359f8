/*
 * Tests the version helpers. A version text is trimmed and loses one leading v or V along with any
 * blanks after it. It is then split on dots into parts, each read as its leading digits, giving 0
 * when there are none and clamping to the int32 maximum. compareVersion compares part by part,
 * treating missing parts as zeros.
 */
#include "updater/detail/version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvex::updater::detail {
namespace {

TEST(SplitVersion, ReadsEachPartAsItsLeadingDigits) {
  struct Case {
    std::string text;
    std::vector<std::int32_t> parts;
  };
  // Trace of "3a.b4.-1.+2": "3a" gives 3. "b4", "-1" and "+2" each give 0, because none starts
  // with a digit and signs are not read. Parts of any length clamp to 2147483647 rather than
  // overflowing.
  const Case cases[] = {
      {"3.3.0-win7", {3, 3, 0}},
      {"  V3.4.0-beta ", {3, 4, 0}},
      {"v 3.4", {3, 4}},          // blanks after the "v" go too
      {"vv3", {0}},               // only one "v" is dropped
      {"3.10", {3, 10}},
      {"3a.b4.-1.+2", {3, 0, 0, 0}},
      {"", {0}},
      {"3..1", {3, 0, 1}},
      {"2147483647", {2147483647}},
      {"2147483648.99999999999999999999", {2147483647, 2147483647}},
      {"007", {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitVersion(c.text), c.parts);
  }
}

TEST(ValidVersion, NeedsAPartAboveZeroOrALiteralZero) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Zeros count as valid only without a v: "0.0", "0." and " 0 " pass, but "v0" and "V0.0" fail.
  // "v0.0.2" passes because of its 2, and "00" fails.
  const Case cases[] = {
      {"3.3.0", true},   {"v3.4.0-beta", true}, {"0.0.1", true}, {"0.0", true}, {" 0 ", true},
      {"0", true},       {"0.", true},          {"v0", false},   {"V0.0", false}, {"", false},
      {"beta", false},   {"new version", false}, {"00", false},  {"-1", false},  {"v0.0.2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validVersion(c.text), c.valid);
  }
}

TEST(CompareVersion, ComparesPartByPartWithMissingPartsAsZero) {
  struct Case {
    std::string a;
    std::string b;
    int order;
  };
  const Case cases[] = {
      {"3.3.0", "3.3.0-win7", 0},
      {"3.3", "3.3.0-win7", 0},
      {"v3.3.0.0", "3.3", 0},
      {"3.3.0.1", "3.3.0-win7", 1},
      {"3.10", "3.9", 1},
      {"3.4", "3.3.0-win7", 1},
      {"v3.4.0-beta", "3.3.0-win7", 1},
      {"3.2.9", "3.3.0-win7", -1},
      {"2147483648", "2147483647", 0},  // both clamp
      {"", "0.0", 0},
  };
  // Each pair is checked in both directions, so swapping the arguments must negate the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(compareVersion(c.a, c.b), c.order);
    EXPECT_EQ(compareVersion(c.b, c.a), -c.order);
  }
}

}  // namespace
}  // namespace talvex::updater::detail
