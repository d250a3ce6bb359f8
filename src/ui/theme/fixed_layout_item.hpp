// The layout item of an owner-drawn widget: its fixed size in 96-DPI units, scaled by the layout's
// DPI, as ideal and minimum size; it neither grows nor shrinks.
#pragma once

#include "uikit/geometry.hpp"
#include "uikit/layout_item.hpp"

namespace talvex::ui {

uikit::LayoutItem fixedLayoutItem(uikit::Size units, int dpi);

}  // namespace talvex::ui
