#include "uikit/win/push_button.hpp"

#include <windows.h>

#include <algorithm>

#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// The system's own button metrics at 96 DPI: at least 75 × 23, 12 units of room either side of the text.
constexpr int kButtonLeastWidth = 75;
constexpr int kButtonLeastHeight = 23;
constexpr int kButtonTextPadding = 12;
constexpr int kButtonTextLeading = 8;

}  // namespace

PushButton::PushButton(Composite& parent, std::string_view text) : Widget(&parent) {
  createControl(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0);
  setText(text);
}

LayoutItem PushButton::contentItem(int dpi) const {
  const Size textSize = measureText(text());
  return FixedItem({std::max(textSize.width + 2 * ScaleForDpi(kButtonTextPadding, dpi), ScaleForDpi(kButtonLeastWidth, dpi)),
                    std::max(textSize.height + ScaleForDpi(kButtonTextLeading, dpi), ScaleForDpi(kButtonLeastHeight, dpi))});
}

void PushButton::handleCommand(unsigned code) {
  if (code == BN_CLICKED && clicked_) clicked_();
}

}  // namespace talvex::uikit
