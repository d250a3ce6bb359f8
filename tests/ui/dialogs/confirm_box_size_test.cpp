// The confirmation box's line count and size: lines wrap at 29 code points, an empty line counts
// one, and the dialog is 94 units taller than its label.
#include "ui/dialogs/confirm_box_size.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::ui {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ConfirmBoxSize, CountsWrappedLinesAndSizesTheDialog) {
  struct Case {
    const char* name;
    std::string text;
    int lines;
    int labelHeight;
    int height;
  };
  const Case cases[] = {
      {"30 characters and an empty line", repeat("确", 30) + "\n", 3, 57, 151},
      {"29 characters", repeat("确", 29), 1, 19, 113},
      {"29 Latin letters", repeat("a", 29), 1, 19, 113},
      {"58 characters", repeat("退", 58), 2, 38, 132},
      {"59 characters", repeat("退", 59), 3, 57, 151},
      {"empty text", "", 1, 19, 113},
      {"two empty lines", "\n", 2, 38, 132},
      {"characters outside the BMP", repeat("\xF0\x9F\x98\x80", 30), 2, 38, 132},
      {"a real question", "确定要退出 TALVEX 吗？\n退出后所有代理连接将断开。", 2, 38, 132},
  };
  for (const Case& c : cases) {
    const ConfirmBoxSize size = confirmBoxSize(c.text);
    EXPECT_EQ(size.lines, c.lines) << c.name;
    EXPECT_EQ(size.labelHeight, c.labelHeight) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace talvex::ui
