// traceSize: the main window's size trace line (trace_size.hpp), written through uiTrace while the UI
// trace is on. Window thread.
#pragma once

#include <string_view>

struct HWND__;

namespace talvex::ui {

// Sizes that cannot be read are traced as 0.
void traceSize(std::string_view label, HWND__* window);

}  // namespace talvex::ui
