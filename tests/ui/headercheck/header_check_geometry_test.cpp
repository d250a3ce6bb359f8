// Where the header check sits by DPI, column and header, and what a click makes of its state.
#include "ui/headercheck/header_check_geometry.hpp"

#include <gtest/gtest.h>

namespace talvex::ui {
namespace {

// Each want is {x, y, side}. At 96 DPI the side is 14, so column 34 gives x = (34 − 14) / 2 = 10
// and header 44 gives y = 15. At 144 DPI the side is 21, giving 15 and 22. A negative leftover
// ends at 0.
TEST(HeaderCheckPlacement, CentresTheBoxOverTheFirstColumnByDpi) {
  struct Case {
    const char* name;
    int dpi, column, header;
    headerCheckPlace want;
  };
  const Case cases[] = {
      {"96 DPI, column 34, header 44", 96, 34, 44, {10, 15, 14}},
      {"144 DPI, column 51, header 66", 144, 51, 66, {15, 22, 21}},
      {"odd leftover truncates", 96, 35, 45, {10, 15, 14}},
      {"column narrower than the box pins x to 0", 96, 10, 44, {0, 15, 14}},
      {"no header height pins y to 0", 96, 34, 0, {10, 0, 14}},
      {"one pixel short of even still truncates toward zero", 96, 13, 13, {0, 0, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(headerCheckPlacement(c.dpi, c.column, c.header), c.want);
  }
}

// A click never leaves the state mixed: both mixed and clear go to ticked with flag true, and only
// ticked goes back to clear with flag false.
TEST(HeaderCheckClick, MixedAndClearBecomeTickedAndTickedBecomesClear) {
  struct Case {
    int prior, next;
    bool flag;
  };
  const Case cases[] = {
      {kHeaderCheckClear, kHeaderCheckTicked, true},
      {kHeaderCheckMixed, kHeaderCheckTicked, true},
      {kHeaderCheckTicked, kHeaderCheckClear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prior);
    EXPECT_EQ(headerCheckClicked(c.prior), c.next);
    EXPECT_EQ(headerCheckClickFlag(c.prior), c.flag);
  }
}

}  // namespace
}  // namespace talvex::ui
