/*
 * Turns a widget's 96-DPI size into a fixed layout item at the layout's DPI.
 */
#include "ui/theme/fixed_layout_item.hpp"

#include "uikit/dpi.hpp"

namespace talvex::ui {

uikit::LayoutItem fixedLayoutItem(uikit::Size units, int dpi) {
  return uikit::FixedItem(uikit::ScaleForDpi(units, dpi));
}

}  // namespace talvex::ui
