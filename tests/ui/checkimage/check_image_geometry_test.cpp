// The centred check images' sizes by DPI and column width, and the box's square inside them.
#include "ui/checkimage/check_image_geometry.hpp"

#include <gtest/gtest.h>

namespace talvex::ui {
namespace {

TEST(CenteredCheckSize, ScalesWithHalvesAwayFromZeroAndPlacesTheBox) {
  struct Case {
    const char* name;
    int dpi, column;
    checkImageSize want;
    uikit::Rect box;
  };
  const Case cases[] = {
      {"96 DPI, column 34", 96, 34, {34, 18, 13, 4}, {6, 2, 13, 13}},
      {"144 DPI: 19.5 rounds to 20", 144, 34, {51, 27, 20, 6}, {9, 3, 20, 20}},
      {"120 DPI", 120, 34, {43, 23, 16, 5}, {8, 3, 16, 16}},
      {"a column just wide enough", 96, 15, {15, 18, 13, 4}, {0, 2, 13, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<checkImageSize> size = centeredCheckSize(c.dpi, c.column);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, c.want);
    EXPECT_EQ(checkBoxRect(*size), c.box);
  }
}

TEST(CenteredCheckSize, AColumnNarrowerThanTheBoxAndTwoKeepsTheStandardImages) {
  EXPECT_FALSE(centeredCheckSize(96, 14).has_value());
  EXPECT_FALSE(centeredCheckSize(144, 14).has_value());  // 21 < 20 + 2
  EXPECT_FALSE(centeredCheckSize(96, 0).has_value());
  EXPECT_TRUE(centeredCheckSize(144, 15).has_value());  // 23 ≥ 22
}

}  // namespace
}  // namespace talvex::ui
