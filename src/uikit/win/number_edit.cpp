#include "uikit/win/number_edit.hpp"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "uikit/dpi.hpp"
#include "uikit/number_text.hpp"
#include "uikit/win/composite.hpp"

namespace talvex::uikit {
namespace {

constexpr int kUpDownWidth = 17;  // at 96 DPI, as wide as a scroll bar arrow

}  // namespace

NumberEdit::NumberEdit(Composite& parent, std::int32_t minimum, std::int32_t maximum)
    : Edit(parent), minimum_(minimum), maximum_(maximum) {
  // GetWindowLong/SetWindowLong: ES_NUMBER may be set after the edit is made. WS_CLIPSIBLINGS keeps
  // the edit from painting over the up-down that lies on it.
  SetWindowLongW(handle(), GWL_STYLE, GetWindowLongW(handle(), GWL_STYLE) | ES_NUMBER | WS_CLIPSIBLINGS);
  // Up-Down control (commctrl.h): a sibling over the edit's right edge, not its buddy's
  // UDS_ALIGNRIGHT, which would place it once and shrink the edit behind the layout's back.
  // UDS_SETBUDDYINT makes each arrow step write the number into the edit (an EN_CHANGE).
  upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                            WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0,
                            parent.handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (upDown_ != nullptr) {
    SendMessageW(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(handle()), 0);
    SendMessageW(upDown_, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
  }
  setValue(minimum);
}

NumberEdit::~NumberEdit() {
  if (upDown_ != nullptr && IsWindow(upDown_)) DestroyWindow(upDown_);
}

std::optional<std::int64_t> NumberEdit::value() const { return NumberFromText(text()); }

void NumberEdit::setValue(std::int64_t value) {
  setText(std::to_string(value));
  if (upDown_ != nullptr && value >= minimum_ && value <= maximum_) {
    SendMessageW(upDown_, UDM_SETPOS32, 0, static_cast<LPARAM>(value));
  }
}

void NumberEdit::placeUpDown() {
  if (upDown_ == nullptr || handle() == nullptr) return;
  RECT edit;
  if (!GetWindowRect(handle(), &edit)) return;
  MapWindowPoints(nullptr, GetParent(handle()), reinterpret_cast<POINT*>(&edit), 2);
  const int width = std::min<int>(ScaleForDpi(kUpDownWidth, dpi()), edit.right - edit.left);
  SetWindowPos(upDown_, HWND_TOP, edit.right - width, edit.top, width, edit.bottom - edit.top, SWP_NOACTIVATE);
  // EM_SETMARGINS: the text stops short of the arrows.
  SendMessageW(handle(), EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width));
}

std::optional<std::intptr_t> NumberEdit::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_WINDOWPOSCHANGED:
      placeUpDown();
      break;
    case WM_ENABLE:
      if (upDown_ != nullptr) EnableWindow(upDown_, message.wParam != 0 ? TRUE : FALSE);
      break;
    case WM_SHOWWINDOW:
      if (upDown_ != nullptr) ShowWindow(upDown_, message.wParam != 0 ? SW_SHOWNA : SW_HIDE);
      break;
    default:
      break;
  }
  return Edit::handleMessage(message);
}

}  // namespace talvex::uikit
