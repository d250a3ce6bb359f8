// Walks a widget's descendant windows (EnumChildWindows) with a visitor that may fail: the walk runs
// under the trampoline, so a throw stops it and is kept for the outer loop like any callback's.
#pragma once

#include <functional>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

// Calls `visit` for each descendant window of `parent`, in the system's order, until it returns
// false. Returns false when the walk ended early (by the visitor, a throw or a pending failure).
bool ForEachChildWindow(const Widget& parent, const std::function<bool(WindowHandle)>& visit);

}  // namespace talvex::uikit
