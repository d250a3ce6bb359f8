#include "uikit/box_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"

namespace talvex::uikit {
namespace {

// Items of the tables, given in 96-DPI units and scaled to the case's DPI as widgets do.
LayoutItem fixed(int width, int height, int dpi) { return FixedItem(ScaleForDpi(Size{width, height}, dpi)); }

LayoutItem growing(int stretch, int height, int dpi, int maxWidth = 0) {
  LayoutItem item = fixed(0, height, dpi);
  item.maximum.width = ScaleForDpi(maxWidth, dpi);
  item.horizontal.grow = true;
  item.stretch = stretch;
  return item;
}

LayoutItem shrinking(int ideal, int minimum, int dpi) {
  LayoutItem item = fixed(ideal, 10, dpi);
  item.minimum.width = ScaleForDpi(minimum, dpi);
  item.horizontal.shrink = true;
  return item;
}

struct ArrangeCase {
  std::string name;
  int dpi;
  Orientation orientation;
  Margins margins;  // units
  int spacing;      // units
  Alignment alignment;
  std::vector<LayoutItem> items;
  Rect area;  // pixels
  std::vector<Rect> want;
};

constexpr Alignment kLeftTop{};
constexpr Alignment kCentred{HorizontalAlignment::Center, VerticalAlignment::Center};
constexpr Alignment kRightBottom{HorizontalAlignment::Right, VerticalAlignment::Bottom};

std::vector<ArrangeCase> arrangeCases() {
  const auto H = Orientation::Horizontal;
  const auto V = Orientation::Vertical;
  std::vector<ArrangeCase> cases;
  // Margins and spacing are scaled with the items: 5 → 6.25 → 6 and 4 → 5 at 120; 7.5 → 8 at 144.
  for (auto [dpi, want] : {std::pair{96, std::vector<Rect>{{5, 5, 20, 10}, {29, 5, 20, 10}, {53, 5, 20, 10}}},
                           std::pair{120, std::vector<Rect>{{6, 6, 25, 13}, {36, 6, 25, 13}, {66, 6, 25, 13}}},
                           std::pair{144, std::vector<Rect>{{8, 8, 30, 15}, {44, 8, 30, 15}, {80, 8, 30, 15}}}}) {
    cases.push_back({"spacing", dpi, H, {5, 5, 5, 5}, 4, kLeftTop,
                     {fixed(20, 10, dpi), fixed(20, 10, dpi), fixed(20, 10, dpi)}, {0, 0, 200, 50}, want});
  }
  // Halves: margin 1 → 1.5 → 2 at 144, spacing 2 → 2.5 → 3 at 120.
  cases.push_back({"half margin", 144, V, {1, 1, 1, 1}, 0, kLeftTop, {fixed(10, 10, 144)}, {0, 0, 100, 100},
                   {{2, 2, 15, 15}}});
  cases.push_back({"half spacing", 120, H, {}, 2, kLeftTop, {fixed(8, 8, 120), fixed(8, 8, 120)}, {0, 0, 100, 100},
                   {{0, 0, 10, 10}, {13, 0, 10, 10}}});
  // Stretch 1 : 2 of 100 pixels is 33 + 66, and the odd pixel goes to the first.
  cases.push_back({"stretch remainder", 96, H, {}, 0, kLeftTop, {growing(1, 10, 96), growing(2, 10, 96)},
                   {0, 0, 100, 30}, {{0, 0, 34, 10}, {34, 0, 66, 10}}});
  // No factors: equal shares; at 120 the 3-unit spacing (3.75 → 4) leaves 92 pixels: 31, 31, 30.
  cases.push_back({"equal shares", 96, H, {}, 0, kLeftTop, {growing(0, 10, 96), growing(0, 10, 96), growing(0, 10, 96)},
                   {0, 0, 100, 30}, {{0, 0, 34, 10}, {34, 0, 33, 10}, {67, 0, 33, 10}}});
  cases.push_back({"equal shares", 120, H, {}, 3, kLeftTop,
                   {growing(0, 10, 120), growing(0, 10, 120), growing(0, 10, 120)}, {0, 0, 100, 30},
                   {{0, 0, 31, 13}, {35, 0, 31, 13}, {70, 0, 30, 13}}});
  // Items with a factor take everything; the one without keeps its ideal width.
  cases.push_back({"factor beats none", 96, H, {}, 0, kLeftTop, {growing(0, 10, 96), growing(3, 10, 96)},
                   {0, 0, 90, 30}, {{0, 0, 0, 10}, {0, 0, 90, 10}}});
  // A greedy spacer pushes the second item to the far end, ahead of an item that merely grows.
  for (auto [dpi, want] : {std::pair{96, std::vector<Rect>{{0, 0, 20, 10}, {20, 0, 160, 0}, {180, 0, 20, 10}}},
                           std::pair{144, std::vector<Rect>{{0, 0, 30, 15}, {30, 0, 140, 0}, {170, 0, 30, 15}}}}) {
    cases.push_back({"greedy spacer", dpi, H, {}, 0, kLeftTop,
                     {fixed(20, 10, dpi), Spacer::Greedy(H).layoutItem(dpi), fixed(20, 10, dpi)}, {0, 0, 200, 40},
                     want});
  }
  cases.push_back({"greedy before growing", 96, H, {}, 0, kLeftTop,
                   {growing(5, 10, 96), Spacer::Greedy(H).layoutItem(96)}, {0, 0, 100, 40},
                   {{0, 0, 0, 10}, {0, 0, 100, 0}}});
  cases.push_back({"fixed spacer", 120, V, {}, 0, kLeftTop,
                   {Spacer::Fixed(V, 8).layoutItem(120), fixed(20, 10, 120)}, {0, 0, 100, 100},
                   {{0, 0, 0, 10}, {0, 10, 25, 13}}});
  // Maximums cap the share and the rest goes on to the others: 50 + 150, and 75 + 225 at 144.
  cases.push_back({"maximum", 96, H, {}, 0, kLeftTop, {growing(0, 10, 96, 50), growing(0, 10, 96)}, {0, 0, 200, 30},
                   {{0, 0, 50, 10}, {50, 0, 150, 10}}});
  cases.push_back({"maximum", 144, H, {}, 0, kLeftTop, {growing(0, 10, 144, 50), growing(0, 10, 144)},
                   {0, 0, 300, 30}, {{0, 0, 75, 15}, {75, 0, 225, 15}}});
  // Missing space comes evenly off the shrinkable items, never below a minimum.
  cases.push_back({"shrink evenly", 96, H, {}, 0, kLeftTop, {shrinking(100, 30, 96), shrinking(100, 30, 96)},
                   {0, 0, 100, 30}, {{0, 0, 50, 10}, {50, 0, 50, 10}}});
  cases.push_back({"shrink to minimums", 96, H, {}, 0, kLeftTop, {shrinking(100, 30, 96), shrinking(100, 90, 96)},
                   {0, 0, 150, 30}, {{0, 0, 60, 10}, {60, 0, 90, 10}}});
  cases.push_back({"overflow", 96, H, {}, 0, kLeftTop, {shrinking(100, 30, 96), shrinking(100, 30, 96), fixed(20, 10, 96)},
                   {0, 0, 40, 30}, {{0, 0, 30, 10}, {30, 0, 30, 10}, {60, 0, 20, 10}}});
  // Alignment of what fills nothing: 75 free pixels halve to 37 at 120.
  cases.push_back({"centred", 96, H, {}, 0, kCentred, {fixed(20, 10, 96)}, {0, 0, 100, 50}, {{40, 20, 20, 10}}});
  cases.push_back({"centred", 120, H, {}, 0, kCentred, {fixed(20, 10, 120)}, {0, 0, 100, 50}, {{37, 18, 25, 13}}});
  cases.push_back({"right bottom", 96, V, {}, 0, kRightBottom, {fixed(20, 10, 96)}, {10, 10, 100, 50},
                   {{90, 50, 20, 10}}});
  // Across the direction a growing item fills the space up to its maximum.
  for (auto [dpi, width] : {std::pair{96, 60}, std::pair{120, 75}, std::pair{144, 90}}) {
    cases.push_back({"across", dpi, V, {}, 0, kLeftTop, {growing(0, 10, dpi, 60), growing(0, 10, dpi)},
                     {0, 0, 100, 100},
                     {{0, 0, width, ScaleForDpi(10, dpi)}, {0, ScaleForDpi(10, dpi), 100, ScaleForDpi(10, dpi)}}});
  }
  return cases;
}

TEST(BoxLayout, ArrangesTheTableAt96_120And144Dpi) {
  for (const ArrangeCase& c : arrangeCases()) {
    BoxLayout layout(c.orientation);
    layout.setMargins(c.margins).setSpacing(c.spacing).setAlignment(c.alignment);
    const std::vector<Rect> got = layout.arrange(c.items, c.area, c.dpi);
    ASSERT_EQ(got.size(), c.want.size()) << c.name << " at " << c.dpi;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], c.want[i]) << c.name << " at " << c.dpi << ", item " << i << ": got " << got[i].x << ","
                                   << got[i].y << " " << got[i].width << "x" << got[i].height;
    }
  }
}

TEST(BoxLayout, ArrangesNothingForNoItems) {
  EXPECT_TRUE(BoxLayout(Orientation::Vertical).arrange({}, {0, 0, 10, 10}, 96).empty());
}

TEST(BoxLayout, AsAnItemAddsMarginsAndSpacingAndPassesOnGreed) {
  struct Case {
    int dpi;
    Size ideal;
  };
  // Two 20 × 10 items and a greedy spacer, margins 5 and spacing 4: 20 + 20 + 2 × 4 + 2 × 5 wide.
  for (const Case& c : {Case{96, {58, 20}}, Case{120, {72, 25}}, Case{144, {88, 31}}}) {
    BoxLayout layout(Orientation::Horizontal);
    layout.setMargins({5, 5, 5, 5}).setSpacing(4);
    const std::vector<LayoutItem> items = {fixed(20, 10, c.dpi), Spacer::Greedy(Orientation::Horizontal).layoutItem(c.dpi),
                                           fixed(20, 10, c.dpi)};
    const LayoutItem item = layout.asItem(items, c.dpi);
    EXPECT_EQ(item.ideal, c.ideal) << c.dpi;
    EXPECT_EQ(item.minimum, c.ideal) << c.dpi;
    EXPECT_TRUE(item.horizontal.greedy);
    EXPECT_TRUE(item.horizontal.grow);
    EXPECT_FALSE(item.vertical.grow);
  }
}

TEST(Constrain, ScalesTheUsersSizesAndFixesEqualOnes) {
  LayoutItem content;
  content.ideal = {50, 20};
  content.horizontal = content.vertical = Give{.shrink = true, .grow = true};
  // A minimum width of 80 units at 120 DPI raises the ideal to 100 pixels; the height stays free.
  const LayoutItem wide = Constrain(content, {.minimum = {80, 0}}, 120);
  EXPECT_EQ(wide.ideal, (Size{100, 20}));
  EXPECT_EQ(wide.minimum, (Size{100, 0}));
  EXPECT_TRUE(wide.horizontal.grow);
  // A maximum below the content lowers the ideal.
  const LayoutItem narrow = Constrain(content, {.maximum = {30, 0}}, 96);
  EXPECT_EQ(narrow.ideal, (Size{30, 20}));
  EXPECT_EQ(narrow.maximum, (Size{30, 0}));
  // Fixed at 60 × 30 units: 90 × 45 pixels at 144, with no give in either direction.
  const LayoutItem fixedSize = Constrain(content, {.minimum = {60, 30}, .maximum = {60, 30}}, 144);
  EXPECT_EQ(fixedSize.ideal, (Size{90, 45}));
  EXPECT_EQ(fixedSize.minimum, (Size{90, 45}));
  EXPECT_EQ(fixedSize.maximum, (Size{90, 45}));
  EXPECT_EQ(fixedSize.horizontal, Give{});
  EXPECT_EQ(fixedSize.vertical, Give{});
  // A content that keeps its own size (a button's text) fixed larger by the user: the user's size.
  const LayoutItem fixedText = Constrain(FixedItem({75, 23}), {.minimum = {88, 32}, .maximum = {88, 32}}, 96);
  EXPECT_EQ(fixedText.ideal, (Size{88, 32}));
  EXPECT_EQ(fixedText.minimum, (Size{88, 32}));
  EXPECT_EQ(fixedText.maximum, (Size{88, 32}));
  // Only a minimum: the content's limit rises to it and no further.
  const LayoutItem raised = Constrain(FixedItem({75, 23}), {.minimum = {0, 40}}, 96);
  EXPECT_EQ(raised.ideal, (Size{75, 40}));
  EXPECT_EQ(raised.maximum, (Size{75, 40}));
}

}  // namespace
}  // namespace talvex::uikit
