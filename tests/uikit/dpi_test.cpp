/*
 * Checks that ScaleForDpi scales by dpi/96 and rounds halves away from zero. For example, 10 at
 * 120 is 12.5, giving 13, and −2 at 120 is −2.5, giving −3. It scales each field of a Size or
 * Margins the same way.
 */
#include "uikit/dpi.hpp"

#include <gtest/gtest.h>

#include "uikit/font.hpp"

namespace talvex::uikit {
namespace {

TEST(ScaleForDpi, RoundsHalvesAwayFromZero) {
  struct Case {
    int value;
    int dpi;
    int want;
  };
  const Case cases[] = {
      {10, 96, 10},   {10, 120, 13},   // 12.5
      {10, 144, 15},  {1, 144, 2},     // 1.5
      {3, 144, 5},                     // 4.5
      {2, 120, 3},                     // 2.5
      {-2, 120, -3},  {-1, 144, -2},   // −2.5, −1.5
      {5, 120, 6},                     // 6.25
      {7, 120, 9},                     // 8.75
      {0, 144, 0},    {162, 144, 243}, {14, 120, 18},  // 17.5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.want) << c.value << " at " << c.dpi;
  }
}

TEST(ScaleForDpi, ScalesEverySideOfSizesAndMargins) {
  EXPECT_EQ(ScaleForDpi(Size{20, 10}, 120), (Size{25, 13}));
  EXPECT_EQ(ScaleForDpi(Margins{1, 2, 3, 5}, 144), (Margins{2, 3, 5, 8}));
}

// The height is points × dpi / 72, made negative. For example, 9 at 96 is exactly 12, giving −12,
// and 1 at 108 is 1.5, which rounds up to 2 and gives −2.
TEST(FontHeightForDpi, GivesTheNegativeCharacterHeightRoundedHalfUp) {
  EXPECT_EQ(FontHeightForDpi(9, 96), -12);
  EXPECT_EQ(FontHeightForDpi(9, 120), -15);
  EXPECT_EQ(FontHeightForDpi(9, 144), -18);
  EXPECT_EQ(FontHeightForDpi(15, 120), -25);  // 25.0
  EXPECT_EQ(FontHeightForDpi(11, 120), -18);  // 18.33
  EXPECT_EQ(FontHeightForDpi(10, 108), -15);  // 15.0
  EXPECT_EQ(FontHeightForDpi(1, 108), -2);    // 1.5
}

}  // namespace
}  // namespace talvex::uikit
