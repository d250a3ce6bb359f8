#include "ui/dialogs/confirm_box_size.hpp"

#include <algorithm>
#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::ui {

namespace {

constexpr std::size_t kCharsPerLine = 29;
constexpr int kLineHeight = 19;
// Top margin, the spacing before the button row and the compact row itself.
constexpr int kChromeHeight = 94;

}  // namespace

ConfirmBoxSize confirmBoxSize(std::string_view text) {
  int lines = 0;
  for (const std::string_view line : contracts::Split(text, "\n")) {
    const std::size_t chars = contracts::RuneCount(line);
    lines += chars == 0 ? 1 : static_cast<int>((chars + kCharsPerLine - 1) / kCharsPerLine);
  }
  ConfirmBoxSize size;
  size.lines = lines;
  size.labelHeight = std::max(kLineHeight * lines, kLineHeight);
  size.height = size.labelHeight + kChromeHeight;
  return size;
}

}  // namespace talvex::ui
