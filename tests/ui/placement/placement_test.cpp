// The placement arithmetic: where the window opens for each saved placement and monitor layout,
// the ratio fitting, the minimum cut to small screens, what a closing window saves (a minimised one
// included), and the input the system or an old state file may hand over: the minimised marker,
// empty and inverted rectangles, sizes at the edge of 32 bits, device names without their zero.
#include "ui/placement/placement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

// The 32-bit limits feed the overflow cases. A saved position or size at either end must still
// resolve to a rectangle inside the work area.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Renders a rectangle as (left, top, right, bottom), so a failed expectation shows the rectangle
// actually returned.
std::string describe(const ScreenRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Builds a saved placement from position, size and an optional device name. The remaining fields
// keep their defaults, so Maximized is false, and the whole-placement comparisons below depend on
// that.
contracts::WindowPlacement saved(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                 std::string monitor = {}) {
  contracts::WindowPlacement placement;
  placement.X = x;
  placement.Y = y;
  placement.Width = w;
  placement.Height = h;
  placement.Monitor = std::move(monitor);
  return placement;
}

// Work areas are given as left, top, right, bottom, then whether the monitor is primary, then its
// device name. kRightOfIt starts where kFullHd ends, so a save crossing x = 1920 overlaps both.
const MonitorArea kFullHd{{0, 0, 1920, 1040}, true, "\\\\.\\DISPLAY1"};
const MonitorArea kRightOfIt{{1920, 0, 3840, 1080}, false, "\\\\.\\DISPLAY2"};
const MonitorArea kSmall{{0, 0, 1366, 728}, true, "\\\\.\\DISPLAY1"};

// One resolvePlacement case: the saved placement or none, the monitors in enumeration order, and
// the rectangle expected on screen.
struct PlacementCase {
  const char* name;
  std::optional<contracts::WindowPlacement> saved;
  std::vector<MonitorArea> monitors;
  ScreenRect want;
};

TEST(ResolvePlacement, FitsTheSavedPlacementOntoAPresentMonitor) {
  // The default 1260 x 740 centred in 1920 x 1040 gives left (1920 - 1260) / 2 = 330 and top (1040
  // - 740) / 2 = 150. A 1000 x 600 save comes back 1240 x 728. At (1500, 800) that size is pushed
  // left and up until right = 1920 and bottom = 1040, giving left 680 and top 312. The 2560 x 1400
  // save is cut by height: 1040 * 1260 / 740 = 1770.8, rounded to 1771.
  const PlacementCase cases[] = {
      {"nothing saved: the default size centred on the primary monitor", std::nullopt, {kFullHd}, {330, 150, 1590, 890}},
      {"a small save grows to the smallest fitted size at its position", saved(100, 100, 1000, 600), {kFullHd},
       {100, 100, 1340, 828}},
      {"a grown save is kept inside the work area", saved(1500, 800, 1000, 600), {kFullHd}, {680, 312, 1920, 1040}},
      {"a large save is fitted into the area in the default proportions", saved(0, 0, 2560, 1400), {kFullHd},
       {0, 0, 1771, 1040}},
      {"the default size on a 1366 x 728 work area", saved(0, 0, 1260, 740), {kSmall}, {0, 0, 1240, 728}},
      {"off every monitor: centred on the primary one", saved(5000, 5000, 1260, 740), {kRightOfIt, kFullHd},
       {330, 150, 1590, 890}},
      {"a matching device name wins over a larger overlap", saved(0, 0, 1260, 740, "\\\\.\\DISPLAY2"),
       {kFullHd, kRightOfIt}, {2250, 170, 3510, 910}},
      {"an unknown device name: the largest overlap", saved(1800, 100, 1260, 740, "\\\\.\\DISPLAY9"),
       {kFullHd, kRightOfIt}, {1920, 100, 3180, 840}},
      {"no monitors: the saved size is its own area", saved(50, 60, 1000, 600), {}, {0, 13, 1000, 600}},
      {"no monitors and nothing saved", std::nullopt, {}, {0, 0, 1260, 740}},
      {"no primary monitor: the first one", std::nullopt, {kRightOfIt, {{0, 0, 1920, 1040}, false, "x"}},
       {2250, 170, 3510, 910}},
  };
  // On 1366 x 728 the height bound gives 728 * 1260 / 740 = 1239.6, so the window is 1240 wide.
  // With no monitors the 1000 x 600 save is its own area. Its fitted size is cut to width 1000 and
  // height 1000 * 740 / 1260 = 587, and top 60 is pulled up to 600 - 587 = 13.
  for (const PlacementCase& c : cases) {
    // A matching name beats overlap, but the save at (0, 0) lies outside DISPLAY2, so it is
    // centred there at 1920 + 330 = 2250 and (1080 - 740) / 2 = 170. With an unknown name, the
    // save at x = 1800 overlaps DISPLAY2 by 1140 columns against 120 for DISPLAY1. It is then only
    // pushed right to x = 1920.
    const ScreenRect got = resolvePlacement(c.saved, c.monitors, kDefaultWindowWidth, kDefaultWindowHeight,
                                            kSmallestFittedWidth, kSmallestFittedHeight);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

TEST(ResolvePlacement, TakesBadSavesWithoutOverflowing) {
  // The minimised marker at -32000 overlaps no monitor, so its 160 x 28 grows to 1240 x 728 and is
  // centred at (1920 - 1240) / 2 = 340, (1040 - 728) / 2 = 156. A kMax size is fitted to 1771 x
  // 1040 and centred at left (1920 - 1771) / 2 = 74. A save of kMax columns starting at kMin ends
  // at -1 and also misses the monitor. The inverted area leaves one pixel at (960, 520).
  const PlacementCase cases[] = {
      {"the minimised marker of an old save: centred", saved(-32000, -32000, 160, 28), {kFullHd},
       {340, 156, 1580, 884}},
      {"a zero size: the default", saved(200, 200, 0, 0), {kFullHd}, {330, 150, 1590, 890}},
      {"a negative size: the default", saved(200, 200, -1260, -740), {kFullHd}, {330, 150, 1590, 890}},
      {"everything at the 32-bit maximum", saved(kMax, kMax, kMax, kMax), {kFullHd}, {74, 0, 1845, 1040}},
      {"the 32-bit minimum with the largest size", saved(kMin, kMin, kMax, kMax), {kFullHd}, {74, 0, 1845, 1040}},
      {"a 1 x 1 save", saved(10, 10, 1, 1), {kFullHd}, {10, 10, 1250, 738}},
      {"an inverted work area: one pixel", saved(10, 10, 1260, 740), {{{1920, 1040, 0, 0}, true, "x"}},
       {960, 520, 961, 521}},
  };
  for (const PlacementCase& c : cases) {
    const ScreenRect got = resolvePlacement(c.saved, c.monitors, kDefaultWindowWidth, kDefaultWindowHeight,
                                            kSmallestFittedWidth, kSmallestFittedHeight);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

// A rectangle captured from a window and resolved against the same monitor must come back
// unchanged. Capture and resolution must therefore agree on outer size and screen coordinates.
TEST(ResolvePlacement, RestoresTheWindowThatWasCaptured) {
  WindowFacts facts;
  facts.window = {100, 50, 1360, 790};
  facts.monitorKnown = true;
  facts.monitor = {0, 0, 1920, 1080};
  facts.work = {0, 0, 1920, 1040};
  facts.device = kFullHd.Device;
  const std::optional<contracts::WindowPlacement> placement = capturedPlacement(facts);
  ASSERT_TRUE(placement);
  const MonitorArea monitors[] = {kFullHd};
  EXPECT_EQ(resolvePlacement(placement, monitors, kDefaultWindowWidth, kDefaultWindowHeight, kSmallestFittedWidth,
                             kSmallestFittedHeight),
            facts.window);
}

// The expected fallback order is a matching device name, then the largest overlap, then the
// primary monitor. With no monitors, pickMonitor makes a primary area of the saved size at the
// origin, with no device name.
TEST(PickMonitor, FallsBackInOrder) {
  const std::vector<MonitorArea> two{kFullHd, kRightOfIt};
  EXPECT_EQ(pickMonitor(saved(0, 0, 100, 100, kRightOfIt.Device), two), kRightOfIt);
  // At x = 3000 the save lies only on the right monitor, which wins without a name.
  EXPECT_EQ(pickMonitor(saved(3000, 0, 100, 100), two), kRightOfIt);
  // Equal overlaps: the earlier monitor.
  EXPECT_EQ(pickMonitor(saved(1870, 0, 100, 100), two), kFullHd);
  // A save overlapping nothing takes the primary monitor, even when it is listed second.
  EXPECT_EQ(pickMonitor(saved(-500, -500, 100, 100), std::vector<MonitorArea>{kRightOfIt, kFullHd}), kFullHd);
  const MonitorArea none = pickMonitor(saved(5, 5, 800, 600), {});
  EXPECT_EQ(none.Rc, (ScreenRect{0, 0, 800, 600}));
  EXPECT_TRUE(none.Primary);
  EXPECT_TRUE(none.Device.empty());
}

// Computes the overlap of a position-and-size rectangle with an area in 64 bits. (90, 40) with 20
// x 20 overlaps 100 x 50 by 10 x 10 = 100, and edges that only touch give zero. A span of twice
// kMax starting at kMin covers the whole area, 100 * 50 = 5000, without overflowing.
TEST(IntersectionArea, IsTheOverlapOrZero) {
  const ScreenRect area{0, 0, 100, 50};
  EXPECT_EQ(intersectionArea(10, 10, 20, 20, area), 400);
  EXPECT_EQ(intersectionArea(90, 40, 20, 20, area), 100);
  EXPECT_EQ(intersectionArea(100, 0, 20, 20, area), 0);  // touching edges
  EXPECT_EQ(intersectionArea(-20, -20, 10, 10, area), 0);
  EXPECT_EQ(intersectionArea(kMax, kMax, kMax, kMax, area), 0);
  EXPECT_EQ(intersectionArea(kMin, kMin, kMax, kMax, area), 0);
  EXPECT_EQ(intersectionArea(kMin, kMin, std::int64_t{kMax} * 2, std::int64_t{kMax} * 2, area), 5000);
}

// fitRatio takes the smallest size in the ratio that covers the wanted size, then shrinks it to
// the bounds; a bound of zero bounds nothing. For 1000 x 600 the height rules, so width = 600 *
// 1260 / 740 = 1021.6, rounded to 1022. 2560 x 1400 is cut to width 1920 (height 1127.6), then to
// height 1040, width 1771.
TEST(FitRatio, CoversTheWantedSizeThenFitsTheBounds) {
  struct Case {
    const char* name;
    std::int64_t w, h, rw, rh, maxW, maxH;
    std::pair<std::int32_t, std::int32_t> want;
  };
  // A wanted size of zero or below, or a zero ratio, gives the ratio back. A 1 : 1000 ratio held
  // to height 5 would be 0.005 wide, so it is kept at one pixel. Covering kMax x kMax saturates at
  // kMax both ways.
  const Case cases[] = {
      {"the height follows the width", 1260, 700, 1260, 740, 0, 0, {1260, 740}},
      {"the width follows the height", 1000, 600, 1260, 740, 0, 0, {1022, 600}},
      {"the width bound, then the height bound", 2560, 1400, 1260, 740, 1920, 1040, {1771, 1040}},
      {"a zero ratio gives the ratio back", 100, 100, 0, 740, 0, 0, {0, 740}},
      {"a zero wanted width gives the ratio back", 0, 100, 1260, 740, 0, 0, {1260, 740}},
      {"a negative wanted height gives the ratio back", 100, -1, 1260, 740, 0, 0, {1260, 740}},
      {"at least one pixel each way", 10, 10, 1, 1000, 0, 5, {1, 5}},
      {"32-bit sizes", kMax, kMax, 1260, 740, 0, 0, {kMax, kMax}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitRatio(c.w, c.h, c.rw, c.rh, c.maxW, c.maxH), c.want) << c.name;
  }
}

// The size is cut to the area and centred, with halves rounded down: 10 x 10 in 101 x 11 gives
// left 91 / 2 = 45 and top 1 / 2 = 0. A size of zero or below, or an empty area, leaves one pixel,
// which lands at (959, 519) in 1920 x 1040.
TEST(CenterInWorkArea, CutsTheSizeToTheAreaAndKeepsOnePixel) {
  EXPECT_EQ(centerInWorkArea({0, 0, 1920, 1040}, 1260, 740), (ScreenRect{330, 150, 1590, 890}));
  EXPECT_EQ(centerInWorkArea({100, 40, 1100, 540}, 1260, 740), (ScreenRect{100, 40, 1100, 540}));
  EXPECT_EQ(centerInWorkArea({0, 0, 101, 11}, 10, 10), (ScreenRect{45, 0, 55, 10}));
  EXPECT_EQ(centerInWorkArea({0, 0, 1920, 1040}, 0, -5), (ScreenRect{959, 519, 960, 520}));
  EXPECT_EQ(centerInWorkArea({0, 0, 0, 0}, 1260, 740), (ScreenRect{0, 0, 1, 1}));
}

// The expected minima match the design size scaled by dpi / 96, cut to the work area, then scaled
// back with rounding down. At 144 DPI, 1120 x 720 becomes 1680 x 1080, too large for 1600 x 1000,
// so the minimum is 1600 / 1.5 = 1066 by 1000 / 1.5 = 666. At 120 DPI on 1366 x 728 it is 1092 x
// 582.
TEST(MinimumWithinWorkArea, CutsTheDesignMinimumToTheScreen) {
  struct Case {
    const char* name;
    int dpi;
    ScreenRect area;
    uikit::Size want;
  };
  const uikit::Size design{1120, 720};
  const Case cases[] = {
      {"96 DPI on 1600 x 1000: as designed", 96, {0, 0, 1600, 1000}, {1120, 720}},
      {"120 DPI on 1600 x 1000: still fits", 120, {0, 0, 1600, 1000}, {1120, 720}},
      {"144 DPI on 1600 x 1000: cut to the work area", 144, {0, 0, 1600, 1000}, {1066, 666}},
      {"120 DPI on 1366 x 728", 120, {0, 0, 1366, 728}, {1092, 582}},
      {"an empty work area bounds nothing", 144, {0, 0, 0, 0}, {1120, 720}},
      {"no DPI", 0, {0, 0, 1600, 1000}, {1120, 720}},
      {"a one-pixel area keeps one unit", 144, {0, 0, 1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    const uikit::Size got = minimumWithinWorkArea(design, c.dpi, c.area);
    EXPECT_EQ(got, c.want) << c.name << ": " << got.width << " x " << got.height;
  }
}

// The minimum here is in pixels: 1599 x 999 is the 144 DPI cut minimum 1066 x 666 times 1.5.
// Growing from (170, 130) reaches right 1769 and bottom 1129, past 1600 x 1000. The window
// therefore moves back to left 1600 - 1599 = 1 and top 1000 - 999 = 1.
TEST(KeepMinimumInWorkArea, GrowsTheWindowAndMovesItBackInside) {
  struct Case {
    const char* name;
    ScreenRect rect;
    uikit::Size minimum;
    ScreenRect area;
    ScreenRect want;
  };
  // At left 800, growing from 1000 to 1200 wide would end at 2000, so the window moves to 1920 -
  // 1200 = 720. A minimum larger than the area keeps the area's top-left corner and overhangs it.
  // A minimum at kMax leaves the rectangle as it was.
  const Case cases[] = {
      {"144 DPI on 1600 x 1000: the cut minimum moves the default window back inside", {170, 130, 1430, 870},
       {1599, 999}, {0, 0, 1600, 1000}, {1, 1, 1600, 1000}},
      {"a minimum below the size changes nothing", {330, 150, 1590, 890}, {1120, 720}, {0, 0, 1920, 1040},
       {330, 150, 1590, 890}},
      {"grown past the right edge only", {800, 100, 1800, 700}, {1200, 600}, {0, 0, 1920, 1040},
       {720, 100, 1920, 700}},
      {"on a second monitor", {2000, 50, 2100, 150}, {1920, 1080}, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}},
      {"larger than the area: the left and top edges win", {10, 10, 20, 20}, {3000, 2000}, {0, 0, 1920, 1040},
       {0, 0, 3000, 2000}},
      {"a minimum past 32 bits leaves the rectangle", {0, 0, 10, 10}, {kMax, kMax}, {100, 100, 200, 200},
       {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    const ScreenRect got = keepMinimumInWorkArea(c.rect, c.minimum, c.area);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

// With nothing saved, or a save with a zero size, the area is the primary monitor's. A save at x =
// 2000 picks the right monitor, and with no monitors the area is the given size at the origin.
TEST(PlacementWorkArea, IsTheAreaResolvePlacementFitsInto) {
  const std::vector<MonitorArea> two{kFullHd, kRightOfIt};
  EXPECT_EQ(placementWorkArea(std::nullopt, two, 1260, 740), kFullHd.Rc);
  EXPECT_EQ(placementWorkArea(saved(2000, 0, 1260, 740), two, 1260, 740), kRightOfIt.Rc);
  EXPECT_EQ(placementWorkArea(saved(2000, 0, 0, 740), two, 1260, 740), kFullHd.Rc);
  EXPECT_EQ(placementWorkArea(std::nullopt, {}, 1260, 740), (ScreenRect{0, 0, 1260, 740}));
}

// The outer rectangle from (100, 50) to (1360, 790) is saved as a position plus a size of 1260 x
// 740. When the monitor is unknown, the device name stays empty.
TEST(CapturedPlacement, SavesTheOuterRectangleAndTheMonitor) {
  WindowFacts facts;
  facts.window = {100, 50, 1360, 790};
  facts.monitorKnown = true;
  facts.monitor = {0, 0, 1920, 1080};
  facts.work = {0, 0, 1920, 1040};
  facts.device = "\\\\.\\DISPLAY1";
  std::optional<contracts::WindowPlacement> placement = capturedPlacement(facts);
  ASSERT_TRUE(placement);
  EXPECT_EQ(*placement, saved(100, 50, 1260, 740, "\\\\.\\DISPLAY1"));
  EXPECT_FALSE(placement->Maximized);

  facts.monitorKnown = false;
  placement = capturedPlacement(facts);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->Monitor, "");
}

// For a minimised window, the restored rectangle is shifted by the work area's offset. A taskbar
// at the top moves the work area down 40 and turns Y 50 into 90; one at the left turns X 100 into
// 160. A window at the -32000 marker counts as minimised even without the flag.
TEST(CapturedPlacement, SavesAMinimisedWindowsRestoredRectangleInScreenCoordinates) {
  struct Case {
    const char* name;
    bool minimised;
    ScreenRect work;
    std::optional<contracts::WindowPlacement> want;
  };
  const Case cases[] = {
      {"minimised, taskbar below", true, {0, 0, 1920, 1040}, saved(100, 50, 1260, 740, "D")},
      {"minimised, taskbar at the top", true, {0, 40, 1920, 1080}, saved(100, 90, 1260, 740, "D")},
      {"minimised, taskbar at the left", true, {60, 0, 1920, 1080}, saved(160, 50, 1260, 740, "D")},
      {"the marker without the flag counts as minimised", false, {0, 40, 1920, 1080}, saved(100, 90, 1260, 740, "D")},
  };
  for (const Case& c : cases) {
    WindowFacts facts;
    facts.window = {-32000, -32000, -31840, -31972};
    facts.minimised = c.minimised;
    facts.normal = {100, 50, 1360, 790};
    facts.normalKnown = true;
    facts.monitorKnown = true;
    facts.monitor = {0, 0, 1920, 1080};
    facts.work = c.work;
    facts.device = "D";
    EXPECT_EQ(capturedPlacement(facts), c.want) << c.name;
  }
}

// No placement comes back when the rectangle is empty, inverted or wider than 32 bits. None comes
// back either when a minimised window's restored rectangle is missing, inverted or itself the
// marker.
TEST(CapturedPlacement, RefusesRectanglesThatNameNoWindow) {
  struct Case {
    const char* name;
    ScreenRect window;
    bool minimised;
    bool normalKnown;
    ScreenRect normal;
  };
  const Case cases[] = {
      {"minimised without a restored rectangle", {-32000, -32000, -31840, -31972}, true, false, {}},
      {"a restored rectangle that is the marker", {-32000, -32000, -31840, -31972}, true, true,
       {-32000, -32000, -31840, -31972}},
      {"an empty rectangle", {0, 0, 0, 0}, false, false, {}},
      {"an inverted rectangle", {1360, 790, 100, 50}, false, false, {}},
      {"wider than 32 bits", {kMin, 0, kMax, 10}, false, false, {}},
      {"minimised, restored rectangle inverted", {0, 0, 10, 10}, true, true, {1360, 790, 100, 50}},
  };
  for (const Case& c : cases) {
    WindowFacts facts;
    facts.window = c.window;
    facts.minimised = c.minimised;
    facts.normalKnown = c.normalKnown;
    facts.normal = c.normal;
    EXPECT_EQ(capturedPlacement(facts), std::nullopt) << c.name;
  }
  // A restored rectangle moved past 32 bits by the work area's offset.
  WindowFacts facts;
  facts.window = {-32000, -32000, -31840, -31972};
  facts.minimised = true;
  facts.normalKnown = true;
  // kMax - 10 plus the work area's left edge of 100 passes the 32-bit maximum, so the capture is
  // refused.
  facts.normal = {kMax - 10, 0, kMax, 10};
  facts.monitorKnown = true;
  facts.work = {100, 0, 200, 100};
  EXPECT_EQ(capturedPlacement(facts), std::nullopt);
}

// utf16String reads a fixed array of UTF-16 units as UTF-8 text. It stops at the first zero unit,
// or reads the whole array when there is none.
TEST(Utf16String, StopsAtTheFirstZeroOrTheEndOfTheArray) {
  std::array<char16_t, 32> units{};
  EXPECT_EQ(utf16String(units), "");
  const std::u16string name = u"\\\\.\\DISPLAY1";
  std::copy(name.begin(), name.end(), units.begin());
  units[name.size() + 1] = u'X';  // after the zero: not part of the name
  EXPECT_EQ(utf16String(units), "\\\\.\\DISPLAY1");
  units.fill(u'A');
  EXPECT_EQ(utf16String(units), std::string(32, 'A'));
  // A non-ASCII unit in the last slot comes out as a multi-byte UTF-8 sequence.
  units[31] = u'\x663e';  // 显
  EXPECT_EQ(utf16String(units), std::string(31, 'A') + "\xe6\x98\xbe");
  EXPECT_EQ(utf16String({}), "");
}

}  // namespace
}  // namespace talvex::ui
