/*
 * Wraps the system's auto check box, which flips its own state on a click. The parent composite
 * routes the BN_CLICKED notification to handleCommand, which reads the new state back and hands it
 * to the toggle handler. The size is the text's plus room for the box.
 */
#include "uikit/win/check_box.hpp"

#include <windows.h>

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// The box and the gap after it, at 96 DPI.
constexpr int kCheckBoxSquare = 13;
constexpr int kCheckBoxGap = 6;

}  // namespace

CheckBox::CheckBox(Composite& parent, std::string_view text) : Widget(&parent) {
  createControl(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
  setText(text);
}

bool CheckBox::checked() const {
  // Without a window, and in any state other than BST_CHECKED, this reads as unchecked.
  return handle() != nullptr && SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::setChecked(bool checked) {
  if (handle() != nullptr) SendMessageW(handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

LayoutItem CheckBox::contentItem(int dpi) const {
  const Size textSize = measureText(text());
  // At 96 DPI, where units are pixels, text of 50x15 gives 50+19=69 wide and max(15,13)+4=19 high.
  return FixedItem({textSize.width + ScaleForDpi(kCheckBoxSquare + kCheckBoxGap, dpi),
                    std::max(textSize.height, ScaleForDpi(kCheckBoxSquare, dpi)) + ScaleForDpi(4, dpi)});
}

void CheckBox::handleCommand(unsigned code) {
  if (code == BN_CLICKED && toggled_) toggled_(checked());
}

}  // namespace talvex::uikit
