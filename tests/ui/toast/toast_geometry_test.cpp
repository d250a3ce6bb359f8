// The toast's rules as values: one line with "；" for the breaks and at most 96 code points and
// "…"; its size from the measured text (or the character count); its place over the owner.
#include "ui/toast/toast_geometry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "contracts/text.hpp"

namespace talvex::ui {
namespace {

// Concatenates piece the given number of times; 0 gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// CR LF and lone LF become a full-width semicolon, while a lone CR stays. Surrounding spaces,
// tabs, U+3000 and U+00A0 are trimmed. More than largest code points are cut to largest and get an
// ellipsis: 97 becomes 96 plus one, exactly 96 is kept, a four-byte character counts once, and 0
// means no limit.
TEST(OneLine, FoldsBreaksTrimsAndCuts) {
  struct Case {
    const char* name;
    std::string text;
    int largest;
    std::string want;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP
  const Case cases[] = {
      {"CR LF and LF", "节点已保存\r\n已重新分配\n完成", 96, "节点已保存；已重新分配；完成"},
      {"a lone CR stays", "a\rb", 96, "a\rb"},
      {"a trailing break leaves its semicolon", "保存失败\r\n", 96, "保存失败；"},
      {"surrounding white space", " \t\u3000提示\u00A0 ", 96, "提示"},
      {"blank", " \t \u3000 ", 96, ""},
      {"empty", "", 96, ""},
      {"95 code points", repeat("节", 95), 96, repeat("节", 95)},
      {"96 code points", repeat("节", 96), 96, repeat("节", 96)},
      {"97 code points", repeat("节", 97), 96, repeat("节", 96) + "…"},
      {"100 code points", repeat("a", 100), 96, repeat("a", 96) + "…"},
      {"96 outside the BMP", repeat(emoji, 96), 96, repeat(emoji, 96)},
      {"97 outside the BMP", repeat(emoji, 97), 96, repeat(emoji, 96) + "…"},
      {"no limit", repeat("a", 200), 0, repeat("a", 200)},
  };
  for (const Case& c : cases) EXPECT_EQ(oneLine(c.text, c.largest), c.want) << c.name;
}

// Megabyte inputs full of NULs, or of bytes that do not form valid UTF-8, must still come back as
// 96 code points plus the ellipsis, by RuneCount's count.
TEST(OneLine, HugeTextsWithNulsOrInvalidUtf8AreCut) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string nuls(1 << 20, 'x');
  for (std::size_t i = 0; i < nuls.size(); i += 7) nuls[i] = '\0';
  std::string invalid(1 << 20, '\xC3');  // lead bytes without their continuation
  std::string mixed = repeat("\xFF\xFE\x80", (1 << 20) / 3);
  const Case cases[] = {{"NULs", nuls}, {"lone lead bytes", invalid}, {"stray bytes", mixed}};
  for (const Case& c : cases) {
    const std::string line = oneLine(c.text, 96);
    EXPECT_EQ(contracts::RuneCount(line), 97u) << c.name;
    EXPECT_TRUE(line.ends_with("…")) << c.name;
  }
}

// Adds 40 by 24 units of padding to the text: 120 by 19 at 96 DPI becomes 160 by 43, and at 144
// the padding is 60 by 36. A zero measured width uses the character count instead, 7 pixels each
// at 96 and nearest(10.5), which is 11, at 144: 6 × 11 + 60 = 126. A failed measure also takes a
// default line height, 14 at 96 and 21 at 144.
TEST(ToastGeometry, SizeComesFromTheMeasureOrTheCharacterCount) {
  struct Case {
    const char* name;
    std::optional<uikit::Size> measured;
    std::size_t chars;
    int dpi;
    uikit::Size want;
  };
  const Case cases[] = {
      {"measured at 96", uikit::Size{120, 19}, 6, 96, {160, 43}},
      {"measured at 144", uikit::Size{180, 28}, 6, 144, {240, 64}},
      {"width 0 at 96: 7 a character", uikit::Size{0, 19}, 6, 96, {82, 43}},
      {"width 0 at 144: nearest(10.5) a character", uikit::Size{0, 28}, 6, 144, {126, 64}},
      {"failed measure at 96: the default line", std::nullopt, 4, 96, {68, 38}},
      {"failed measure at 144", std::nullopt, 4, 144, {104, 57}},
  };
  for (const Case& c : cases) {
    const uikit::Size got = toastTextPixelsFrom(c.measured, c.chars, c.dpi);
    EXPECT_EQ(got.width, c.want.width) << c.name;
    EXPECT_EQ(got.height, c.want.height) << c.name;
  }
}

// The toast is centred horizontally with the odd half pixel dropped: (801 - 200) / 2 = 300. Its
// bottom sits 40 units (60 pixels at 144 DPI) above the client's bottom: 600 - 43 - 40 = 517. A
// toast wider than the client less 12 units a side is cut to that width, 300 - 24 = 276, placed at
// x + 12.
TEST(ToastGeometry, PlacementCentresCutsAndSitsFortyUnitsUp) {
  struct Case {
    const char* name;
    uikit::Size client;
    uikit::Size size;
    int dpi;
    uikit::Rect want;
  };
  const Case cases[] = {
      {"centred at 96", {800, 600}, {200, 43}, 96, {100 + 300, 50 + 600 - 43 - 40, 200, 43}},
      {"odd difference drops the half pixel", {801, 600}, {200, 43}, 96, {100 + 300, 50 + 517, 200, 43}},
      {"centred at 144", {1200, 900}, {300, 64}, 144, {100 + 450, 50 + 900 - 64 - 60, 300, 64}},
      {"cut to W - 24 at 96", {300, 200}, {500, 43}, 96, {100 + 12, 50 + 117, 276, 43}},
      {"cut to W - 36 at 144", {450, 300}, {800, 64}, 144, {100 + 18, 50 + 176, 414, 64}},
      {"exactly W - 24 is kept", {300, 200}, {276, 43}, 96, {100 + 12, 50 + 117, 276, 43}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toastPlacement(c.client, 100, 50, c.size, c.dpi), c.want) << c.name;
  }
}

// Any kind other than the three, such as 7, takes the information colour.
TEST(ToastGeometry, KindsHaveTheirColours) {
  EXPECT_EQ(toastColour(toastInfo), (Colour{30, 42, 59}));
  EXPECT_EQ(toastColour(toastSuccess), (Colour{20, 136, 74}));
  EXPECT_EQ(toastColour(toastError), (Colour{183, 48, 47}));
  EXPECT_EQ(toastColour(7), (Colour{30, 42, 59})) << "any other kind shows as information";
  EXPECT_EQ(toastCornerRadius(144), 12);
  EXPECT_EQ(toastTextMargin(144), 30);
}

}  // namespace
}  // namespace talvex::ui
