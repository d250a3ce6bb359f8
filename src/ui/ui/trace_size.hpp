// The size trace line of the main window: "<label> win=<left>,<top>,<width>,<height>
// client=<width>,<height>", all in pixels. Portable; win/trace_size.hpp reads a window's sizes.
#pragma once

#include <string>
#include <string_view>

#include "uikit/geometry.hpp"

namespace talvex::ui {

std::string sizeTraceLine(std::string_view label, const uikit::Rect& window, const uikit::Size& client);

}  // namespace talvex::ui
