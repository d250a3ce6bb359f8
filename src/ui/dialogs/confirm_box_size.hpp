// The confirmation box's size from its text: the label wraps at 29 characters (code points) a line
// of its fixed 384-unit width, each line 19 units high, and the dialog adds its margins and button
// row around it.
#pragma once

#include <string_view>

namespace talvex::ui {

inline constexpr int kConfirmBoxWidth = 420;
inline constexpr int kConfirmBoxLabelWidth = 384;

struct ConfirmBoxSize {
  int lines = 1;          // the text's lines after wrapping
  int labelHeight = 19;   // 96-DPI units
  int height = 113;       // the dialog's, 96-DPI units; the width is always kConfirmBoxWidth
};

// Lines split at "\n": an empty one counts 1, another its code points divided by 29, rounded up.
ConfirmBoxSize confirmBoxSize(std::string_view text);

}  // namespace talvex::ui
