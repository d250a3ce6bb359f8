/*
 * Checks the theme's pure helpers against tables of cases: rounding, button width from text, the
 * UI font, fixed layout items, and the colours and sizes of buttons and navigation items.
 * High-contrast colours come through a SysColorLookup. blackScheme builds one from a map, so a
 * case can pass a full black scheme or an empty one to see which fallback each look function
 * supplies. Sizes are given in 96-DPI units and expected scaled, so the same case at 144 DPI
 * checks the 1.5 factor.
 */
#include "ui/theme/looks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/theme/fixed_layout_item.hpp"

namespace talvex::ui {
namespace {

// Halves round away from zero rather than to even: 2.5 gives 3, not 2, and -2.5 gives -3. Products
// are included too: 1.25 * 6 = 7.5 rounds to 8.
TEST(Nearest, RoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    int want;
  };
  for (const Case& c : std::vector<Case>{{0.4, 0}, {0.5, 1}, {1.5, 2}, {2.5, 3}, {-0.5, -1}, {-2.5, -3}, {9.0, 9},
                                         {1.5 * 6, 9}, {1.5 * 14, 21}, {1.25 * 6, 8}}) {
    EXPECT_EQ(nearest(c.x), c.want) << c.x;
  }
}

// A width is a base of 32 plus 8 for each code point up to U+2E80 and 14 for each from U+2E81. For
// example, "OK" is 32 + 16 = 48 and "确定" is 32 + 28 = 60.
TEST(ButtonWidthFor, CountsEightBelowU2E81AndFourteenFromIt) {
  struct Case {
    std::string text;
    int want;
  };
  // Counting is by decoded code point, not byte. The four-byte emoji counts as one wide code point
  // (32 + 14 = 46), and each of the two invalid bytes becomes a wide U+FFFD (32 + 28 = 60).
  const std::vector<Case> cases{
      {"", 32},
      {"确定", 60},             // two Chinese characters
      {"OK", 48},               // two Latin letters
      {"\u2E80", 40},           // the last code point of the narrow kind
      {"\u2E81", 46},           // the first of the wide kind
      {"\xF0\x9F\x98\x80", 46},  // one code point outside the BMP, not two
      {"+", 40},
      {"\xFF\xFE", 60},         // each bad byte is one U+FFFD, a wide one
  };
  for (const Case& c : cases) EXPECT_EQ(buttonWidthFor(c.text), c.want) << c.text;
}

TEST(UiTextFont, IsMicrosoftYaHeiAtThePointsAndWeight) {
  EXPECT_EQ(uiTextFont(16, true), (uikit::FontSpec{"Microsoft YaHei", 16, true}));
  EXPECT_EQ(uiTextFont(10, false), (uikit::FontSpec{"Microsoft YaHei", 10, false}));
}

// At 144 DPI the factor is 1.5, so 60 by 34 becomes 90 by 51. Equal minimum and maximum, with
// default Give on both axes, keep the layout from resizing it.
TEST(FixedLayoutItem, ScalesItsSizeAndNeitherGrowsNorShrinks) {
  const uikit::LayoutItem item = fixedLayoutItem({60, 34}, 144);
  EXPECT_EQ(item.ideal, (uikit::Size{90, 51}));
  EXPECT_EQ(item.minimum, item.ideal);
  EXPECT_EQ(item.maximum, item.ideal);
  EXPECT_EQ(item.horizontal, uikit::Give{});
  EXPECT_EQ(item.vertical, uikit::Give{});
}

// A high-contrast scheme with black faces and white ink, as a black theme has it; indexes it lacks
// give the fallback.
SysColorLookup blackScheme(std::map<int, Colour> colours = {{kSysButtonFace, {0, 0, 0}},
                                                             {kSysButtonText, {255, 255, 255}},
                                                             {kSysHighlight, {0, 255, 255}},
                                                             {kSysHighlightText, {0, 0, 0}},
                                                             {kSysWindowFrame, {255, 255, 0}}}) {
  // The map is copied into the lookup. The default scheme gives a black face, white text, a cyan
  // highlight with black highlight text, and a yellow frame.
  return [colours](int index, Colour fallback) {
    const auto found = colours.find(index);
    return found == colours.end() ? fallback : found->second;
  };
}

TEST(ButtonLook, FollowsTheTableOfModeKindAndState) {
  constexpr Colour black{0, 0, 0};
  constexpr Colour white{255, 255, 255};
  struct Case {
    const char* name;
    bool highContrast;
    bool primary;
    WidgetState state;
    Shape shape;
    bool faceFill;
    Colour fill;
    Colour border;
    Colour text;
  };
  // As the cases use them, the first flag is hover and the second is pressed. Pressed sets both,
  // and in these cases it wins over hover.
  const WidgetState pressed{true, true};
  const WidgetState hover{true, false};
  const WidgetState idle{};
  const std::vector<Case> cases{
      {"primary pressed", false, true, pressed, Shape::Bordered, false, colorAccentPressed, colorAccentPressed, white},
      {"primary hover", false, true, hover, Shape::Bordered, false, {52, 125, 233}, {52, 125, 233}, white},
      {"primary idle", false, true, idle, Shape::Bordered, false, colorAccent, colorAccent, white},
      {"secondary pressed", false, false, pressed, Shape::Bordered, false, {240, 244, 250}, colorBorder,
       colorButtonText},
      {"secondary hover", false, false, hover, Shape::Bordered, false, white, {190, 204, 222}, colorButtonText},
      {"secondary idle", false, false, idle, Shape::Bordered, false, white, colorBorder, colorButtonText},
      {"contrast primary", true, true, hover, Shape::Fill, false, {0, 255, 255}, {0, 255, 255}, black},
      {"contrast secondary", true, false, pressed, Shape::Bordered, true, black, {255, 255, 0}, white},
  };
  for (const Case& c : cases) {
    // Every case uses an enabled 88-unit button at 96 DPI, so radius 6 and inset 1 come unscaled.
    // High contrast draws square corners.
    const ButtonLook look = buttonLook(c.primary, true, c.state, 88, 96, c.highContrast, blackScheme());
    EXPECT_EQ(look.shape, c.shape) << c.name;
    EXPECT_EQ(look.faceFill, c.faceFill) << c.name;
    EXPECT_EQ(look.fill, c.fill) << c.name;
    EXPECT_EQ(look.border, c.border) << c.name;
    EXPECT_EQ(look.text, c.text) << c.name;
    EXPECT_EQ(look.radius, c.highContrast ? 0 : 6) << c.name;
    EXPECT_EQ(look.inset, 1) << c.name;
  }
}

// With an empty scheme, the contrast primary falls back to the accent with white text. The
// secondary falls back to a light grey face with the normal border and text.
TEST(ButtonLook, HighContrastFallsBackOnlyForColoursTheSystemLacks) {
  const ButtonLook primary = buttonLook(true, true, {}, 88, 96, true, blackScheme({}));
  EXPECT_EQ(primary.fill, colorAccent);
  EXPECT_EQ(primary.text, kWhite);
  const ButtonLook secondary = buttonLook(false, true, {}, 88, 96, true, blackScheme({}));
  EXPECT_EQ(secondary.fill, (Colour{240, 240, 240}));
  EXPECT_EQ(secondary.border, colorBorder);
  EXPECT_EQ(secondary.text, colorButtonText);
}

// A disabled button takes colorDisabled for its text even while marked hovered and pressed, in
// both modes.
TEST(ButtonLook, DisabledTextIsColorDisabledInEveryMode) {
  for (const bool contrast : {false, true}) {
    for (const bool primary : {false, true}) {
      const ButtonLook look = buttonLook(primary, false, {true, true}, 88, 96, contrast, blackScheme());
      EXPECT_EQ(look.text, colorDisabled) << contrast << primary;
    }
  }
}

// Inset, radius and margin scale from 1, 6 and 10 units. A button of 40 units or less gets a
// margin of 3 instead; 41 still gets 10. At 120 DPI the factor is 1.25: 3 gives 3.75, which rounds
// to 4, and 6 gives 7.5, which rounds to 8.
TEST(ButtonLook, SizesScaleWithTheDpiAndNarrowButtonsGetTheSmallMargin) {
  struct Case {
    int widthUnits;
    int dpi;
    int inset;
    int radius;
    int margin;
  };
  const std::vector<Case> cases{
      {88, 96, 1, 6, 10}, {88, 144, 2, 9, 15}, {41, 96, 1, 6, 10},
      {40, 96, 1, 6, 3},  {28, 96, 1, 6, 3},   {28, 144, 2, 9, 5}, {28, 120, 1, 8, 4},
  };
  for (const Case& c : cases) {
    const ButtonLook look = buttonLook(false, true, {}, c.widthUnits, c.dpi, false, blackScheme());
    EXPECT_EQ(look.inset, c.inset) << c.widthUnits << "@" << c.dpi;
    EXPECT_EQ(look.radius, c.radius) << c.widthUnits << "@" << c.dpi;
    EXPECT_EQ(look.textMargin, c.margin) << c.widthUnits << "@" << c.dpi;
  }
}

// In normal mode, active items fill with the accent and bold white text, hover or pressed items
// fill with colorNavHover, and idle items draw no shape. In contrast mode, the background is the
// scheme's black face, active and hover fill with the cyan highlight and black text, and idle text
// is white.
TEST(NavLook, FollowsTheTableOfModeAndState) {
  constexpr Colour black{0, 0, 0};
  constexpr Colour white{255, 255, 255};
  struct Case {
    const char* name;
    bool highContrast;
    bool active;
    WidgetState state;
    Colour background;
    Shape shape;
    Colour fill;
    Colour text;
    bool bold;
  };
  const std::vector<Case> cases{
      {"active", false, true, {}, colorSidebar, Shape::Bordered, colorAccent, white, true},
      {"active hover", false, true, {true, false}, colorSidebar, Shape::Bordered, colorAccent, white, true},
      {"hover", false, false, {true, false}, colorSidebar, Shape::Bordered, colorNavHover, colorNavText, false},
      {"pressed", false, false, {false, true}, colorSidebar, Shape::Bordered, colorNavHover, colorNavText, false},
      {"idle", false, false, {}, colorSidebar, Shape::None, {}, colorNavText, false},
      {"contrast active", true, true, {}, black, Shape::Fill, {0, 255, 255}, black, true},
      {"contrast hover", true, false, {true, false}, black, Shape::Fill, {0, 255, 255}, black, false},
      {"contrast idle", true, false, {}, black, Shape::None, {}, white, false},
  };
  for (const Case& c : cases) {
    const NavLook look = navLook(c.active, c.state, 96, c.highContrast, blackScheme());
    EXPECT_EQ(look.background, c.background) << c.name;
    EXPECT_EQ(look.shape, c.shape) << c.name;
    EXPECT_EQ(look.fill, c.fill) << c.name;
    EXPECT_EQ(look.text, c.text) << c.name;
    EXPECT_EQ(look.bold, c.bold) << c.name;
    EXPECT_EQ(look.radius, c.highContrast ? 0 : 6) << c.name;
    EXPECT_EQ(look.inset, 4) << c.name;
    EXPECT_EQ(look.textMargin, 14) << c.name;
  }
}

// With nothing from the system, contrast mode uses the normal colours. At 144 DPI the inset
// becomes 6 and the text margin 21, from 4 and 14.
TEST(NavLook, HighContrastFallbacksAreTheNormalColours) {
  const NavLook hover = navLook(false, {true, false}, 144, true, blackScheme({}));
  EXPECT_EQ(hover.background, colorSidebar);
  EXPECT_EQ(hover.fill, colorNavHover);
  EXPECT_EQ(hover.text, colorNavText);
  EXPECT_EQ(hover.inset, 6);
  EXPECT_EQ(hover.textMargin, 21);
  const NavLook active = navLook(true, {}, 96, true, blackScheme({}));
  EXPECT_EQ(active.fill, colorAccent);
  EXPECT_EQ(active.text, kWhite);
}

}  // namespace
}  // namespace talvex::ui
