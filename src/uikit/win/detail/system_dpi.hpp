// The DPI of a window as the system tells it: GetDpiForWindow where it exists (Windows 10 1607 and
// later), else the screen's; 96 when neither answers.
#pragma once

#include <windows.h>

namespace talvex::uikit::detail {

int SystemDpi(HWND window);

}  // namespace talvex::uikit::detail
