/*
 * Tests the settings page scroll arithmetic: a wheel delta moved in whole notches and clamped to
 * the range, the range and position read from the bar, and a lost position sent back to the top.
 */
#include "ui/settings/scroll_math.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvex::ui {
namespace {

TEST(WheelMove, MovesWholeNotchesWithinTheRange) {
  struct Case {
    std::string name;
    int position;
    int maximum;
    int delta;
    bool used;
    int want;
  };
  // A notch is 120 units and moves 54, so two notches down from 0 reach 108; a delta of -180
  // counts as one notch, and a positive delta scrolls up. Half a notch moves nothing but still
  // counts as used. With a maximum of zero, the delta is not used.
  const std::vector<Case> cases = {
      {"a notch up at 30", 30, 500, 120, true, 0},
      {"two notches down at 0", 0, 500, -240, true, 108},
      {"twenty notches down at 400", 400, 500, -2400, true, 500},
      {"half a notch moves nothing but counts", 200, 500, 60, true, 200},
      {"one and a half notches count as one", 200, 500, -180, true, 254},
      {"nothing to scroll", 0, 0, 120, false, 0},
      {"the largest delta", 250, 500, 32767, true, 0},
      {"the smallest delta", 250, 500, -32768, true, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WheelMove move = wheelMove({c.position, c.maximum}, c.delta);
    EXPECT_EQ(move.used, c.used);
    if (c.used) {
      EXPECT_EQ(move.position, c.want);
    }
  }
}

TEST(ScrollPlace, ReadsTheBarAsThePageDoes) {
  // 999 and 500 give a maximum of 500, and the position is held between 0 and that maximum.
  EXPECT_EQ(scrollPlace(999, 500, 100).maximum, 500);
  EXPECT_EQ(scrollPlace(999, 500, 100).position, 100);
  EXPECT_EQ(scrollPlace(999, 500, 900).position, 500);
  EXPECT_EQ(scrollPlace(999, 500, -5).position, 0);
  EXPECT_EQ(scrollPlace(100, 500, 0).maximum, 0);
}

TEST(PinnedPosition, PutsALostPositionBackToTheTop) {
  // Above 10000 a position counts as lost and becomes 0.
  EXPECT_EQ(pinnedPosition(10001), 0);
  EXPECT_EQ(pinnedPosition(10000), 10000);
  EXPECT_EQ(pinnedPosition(54), 54);
}

}  // namespace
}  // namespace talvex::ui
