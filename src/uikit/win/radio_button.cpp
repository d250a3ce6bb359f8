/*
 * Creates a BS_AUTORADIOBUTTON, so the system itself checks it on a click and unchecks the rest of
 * its group. Check state and the WS_GROUP style are read and written directly on the window, and
 * each accessor does nothing, or answers false, while there is no window.
 */
#include "uikit/win/radio_button.hpp"

#include <windows.h>

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// The circle and the gap after it, at 96 DPI, as the check box's.
constexpr int kRadioSquare = 13;
constexpr int kRadioGap = 6;

}  // namespace

RadioButton::RadioButton(Composite& parent, std::string_view text) : Widget(&parent) {
  createControl(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, 0);
  setText(text);
}

bool RadioButton::checked() const {
  return handle() != nullptr && SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RadioButton::setChecked(bool checked) {
  if (handle() != nullptr) SendMessageW(handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void RadioButton::setGroupStart(bool start) {
  if (handle() == nullptr) return;
  const LONG style = GetWindowLongW(handle(), GWL_STYLE);
  SetWindowLongW(handle(), GWL_STYLE, start ? (style | WS_GROUP) : (style & ~WS_GROUP));
}

bool RadioButton::groupStart() const {
  return handle() != nullptr && (GetWindowLongW(handle(), GWL_STYLE) & WS_GROUP) != 0;
}

LayoutItem RadioButton::contentItem(int dpi) const {
  const Size textSize = measureText(text());
  // The width adds the circle and gap to the text, and the height is the taller of text and circle
  // plus 4: at 96 DPI, text 40 × 15 gives 59 × 19.
  return FixedItem({textSize.width + ScaleForDpi(kRadioSquare + kRadioGap, dpi),
                    std::max(textSize.height, ScaleForDpi(kRadioSquare, dpi)) + ScaleForDpi(4, dpi)});
}

void RadioButton::handleCommand(unsigned code) {
  if (code == BN_CLICKED && clicked_) clicked_();
}

}  // namespace talvex::uikit
