// The confirmation box: a question in an owned dialog with "取消" and "确定", run modally. A box that
// cannot be built counts as not confirmed. Window thread only.
#pragma once

#include <string_view>

#include "uikit/win/window.hpp"

namespace talvex::ui {

inline constexpr std::string_view kConfirmOkText = "确定";

// True when the user pressed "确定" (or Enter); false for "取消", the close box, Escape or a box
// that could not be made. `owner` (may be null) is disabled while the box runs.
bool confirmBox(uikit::Window* owner, std::string_view title, std::string_view text);

}  // namespace talvex::ui
