// The sizing drag's correction: which dimension leads for each edge and corner, which sides stay
// anchored, the stop at the smallest client size, and rectangles that ask for nothing sensible.
#include "ui/frame/sizing_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace talvex::ui {
namespace {

namespace edge = sizing_edge;

// The outer window is the client plus these frame sizes: 16 across and 39 down.
constexpr std::int32_t kFrameW = 16;
constexpr std::int32_t kFrameH = 39;
// The window at rest: a 1244 x 701 client at (100, 100) with the frame around it.
constexpr ScreenRect kRest{100, 100, 100 + kFrameW + 1244, 100 + kFrameH + 701};
// The smallest client the drag may produce.
constexpr std::int32_t kMinW = 1226;
constexpr std::int32_t kMinH = 691;

std::string describe(const ScreenRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Applies the design ratio kFallbackAspect, with a 1244 x 701 client at rest, to an asked outer
// rectangle.
ScreenRect drag(const ScreenRect& asked, int sizingEdge) {
  return applyAspect(asked, sizingEdge, kFrameW, kFrameH, kFallbackAspect, 1244, 701, kMinW, kMinH);
}

TEST(ApplyAspect, KeepsTheRatioMovingOnlyTheDraggedSides) {
  struct Case {
    const char* name;
    int edge;
    ScreenRect asked;
    ScreenRect want;
  };
  // The right-edge case worked through: a width of 1360 leaves a 1344 client. 1344 / 1.7746 is
  // about 757.35, which rounds to 757, so the bottom is 100 + 39 + 757 = 896. Bottom edge: a 761
  // client height times the ratio is about 1350.5, which gives 1350 and a right edge of 100 + 16 +
  // 1350 = 1466. For corners, the cases show the width leading at growths of 40/39 and 10/12, and
  // the height leading at 10/13.
  const Case cases[] = {
      {"right edge: the height follows, the top stays", edge::kRight, {100, 100, 1460, 840}, {100, 100, 1460, 896}},
      {"left edge: the right and the top stay", edge::kLeft, {0, 100, 1360, 840}, {0, 100, 1360, 896}},
      {"bottom edge: the width follows", edge::kBottom, {100, 100, 1360, 900}, {100, 100, 1466, 900}},
      {"top edge: the bottom stays", edge::kTop, {100, 50, 1360, 840}, {100, 50, 1449, 840}},
      {"bottom-right, width 40 and height 39: the width leads", edge::kBottomRight, {100, 100, 1400, 879},
       {100, 100, 1400, 863}},
      {"bottom-right, width 10 and height 12: the width leads within 2", edge::kBottomRight, {100, 100, 1370, 852},
       {100, 100, 1370, 846}},
      {"bottom-right, width 10 and height 13: the height leads", edge::kBottomRight, {100, 100, 1370, 853},
       {100, 100, 1383, 853}},
      {"top-left: the right and the bottom stay", edge::kTopLeft, {70, 95, 1360, 840}, {70, 83, 1360, 840}},
      {"top-right: the left and the bottom stay", edge::kTopRight, {100, 60, 1363, 840}, {100, 60, 1431, 840}},
      {"bottom-left: the right and the top stay", edge::kBottomLeft, {40, 100, 1360, 840}, {40, 100, 1360, 874}},
      {"shrinking stops at 1226 x 691", edge::kRight, {100, 100, 1116, 840}, {100, 100, 1342, 830}},
      {"shrinking from a corner stops there too", edge::kTopLeft, {900, 600, 1360, 840}, {118, 110, 1360, 840}},
      {"an unknown edge moves nothing", 0, {100, 100, 1460, 900}, {100, 100, 1460, 900}},
      {"an edge beyond the corners moves nothing", 9, {100, 100, 1460, 900}, {100, 100, 1460, 900}},
  };
  // The whole table runs even after a failure, and each message names its case and prints the
  // rectangle that came back.
  for (const Case& c : cases) {
    const ScreenRect got = drag(c.asked, c.edge);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

// Rectangles with no positive client, and ratios that are zero, negative or NaN, must come back
// unchanged.
TEST(ApplyAspect, LeavesRectanglesThatAskForNoClientAlone) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ScreenRect asked;
    double ratio;
  };
  const Case cases[] = {
      {"inverted", {1360, 840, 100, 100}, kFallbackAspect},
      {"inverted horizontally", {1360, 100, 100, 840}, kFallbackAspect},
      {"no larger than the frame", {100, 100, 100 + kFrameW, 100 + kFrameH}, kFallbackAspect},
      {"empty", {0, 0, 0, 0}, kFallbackAspect},
      {"a zero ratio", {100, 100, 1460, 840}, 0},
      {"a negative ratio", {100, 100, 1460, 840}, -1.5},
      {"no ratio at all", {100, 100, 1460, 840}, kNaN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyAspect(c.asked, edge::kBottomRight, kFrameW, kFrameH, c.ratio, 1244, 701, kMinW, kMinH), c.asked)
        << c.name;
  }
}

// The extremes of int32 must not wrap. The anchored sides stay where they are, and each dragged
// side ends beyond its anchor.
TEST(ApplyAspect, StaysWithin32BitsForHugeRectangles) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const ScreenRect got = drag({kMin, kMin, kMax, kMax}, edge::kBottomRight);
  EXPECT_EQ(got.left, kMin);
  EXPECT_EQ(got.top, kMin);
  EXPECT_GT(got.right, got.left);
  EXPECT_GT(got.bottom, got.top);
  const ScreenRect left = drag({kMin, 0, kMax, 1000}, edge::kLeft);
  EXPECT_EQ(left.right, kMax);
  EXPECT_LT(left.left, left.right);
}

// With no frame and no minimum, a ratio of 1000 gives a 100-pixel width only 0.1 of height. The
// height is kept at one pixel instead of zero.
TEST(ApplyAspect, WithoutAMinimumKeepsAtLeastOnePixel) {
  const ScreenRect got = applyAspect({0, 0, 100, 100}, edge::kRight, 0, 0, 1000.0, 100, 100, 0, 0);
  EXPECT_EQ(got, (ScreenRect{0, 0, 100, 1}));
}

TEST(InitialRatio, IsTheClientsOrTheFallbackForAnEmptyClient) {
  // The ratio is width over height when both are positive. Any zero or negative side falls back to
  // 1244 / 701.
  EXPECT_DOUBLE_EQ(initialRatio(1260, 740), 1260.0 / 740.0);
  EXPECT_DOUBLE_EQ(initialRatio(0, 0), 1244.0 / 701.0);
  EXPECT_DOUBLE_EQ(initialRatio(1260, 0), 1244.0 / 701.0);
  EXPECT_DOUBLE_EQ(initialRatio(-5, 740), 1244.0 / 701.0);
  EXPECT_NEAR(kFallbackAspect, 1.774607703281027, 1e-15);
}

TEST(FrameExtent, IsTheDifferenceAndNeverNegative) {
  // Outer size minus client size: 1276 - 1260 = 16 and 779 - 740 = 39. A client larger than the
  // outer gives 0, not a negative extent.
  EXPECT_EQ(frameExtent({10, 20, 1286, 799}, {0, 0, 1260, 740}), (FrameExtent{16, 39}));
  EXPECT_EQ(frameExtent({0, 0, 0, 0}, {0, 0, 0, 0}), (FrameExtent{0, 0}));
  EXPECT_EQ(frameExtent({0, 0, 10, 10}, {0, 0, 20, 30}), (FrameExtent{0, 0}));
}

}  // namespace
}  // namespace talvex::ui
