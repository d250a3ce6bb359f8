// The radio-group fix: a radio button that starts a group of its own (WS_GROUP) joins the group of
// the radio buttons before it, so that the arrow keys move between them. Window thread only.
#pragma once

#include "uikit/win/radio_button.hpp"

namespace talvex::ui {

// Removes the group-start flag when the button has a window that carries it.
void clearRadioGroupStyle(uikit::RadioButton& radio);

}  // namespace talvex::ui
