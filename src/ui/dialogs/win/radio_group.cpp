/*
 * Clears the group-start flag so the button joins the previous group.
 */
#include "ui/dialogs/win/radio_group.hpp"

namespace talvex::ui {

void clearRadioGroupStyle(uikit::RadioButton& radio) {
  if (radio.groupStart()) radio.setGroupStart(false);
}

}  // namespace talvex::ui
