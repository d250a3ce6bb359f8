#include "uikit/win/edit.hpp"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "platform/win/wide_text.hpp"
#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// Ideal sizes at 96 DPI: a one-line field of about 20 characters, a multi-line box of a few lines.
constexpr int kSingleLineWidth = 120;
constexpr int kMultiLineWidth = 200;
constexpr int kMultiLineHeight = 80;
constexpr int kFieldPadding = 8;

}  // namespace

Edit::Edit(Composite& parent, EditLines lines) : Widget(&parent), lines_(lines) {
  DWORD style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  if (lines == EditLines::Multiple) style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL;
  createControl(L"EDIT", style, WS_EX_CLIENTEDGE);
  // EM_SETLIMITTEXT message: 0 lifts the limit to the system's largest.
  if (lines == EditLines::Multiple) SendMessageW(handle(), EM_SETLIMITTEXT, 0, 0);
}

void Edit::setReadOnly(bool readOnly) {
  if (handle() != nullptr) SendMessageW(handle(), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
}

void Edit::setCueBanner(std::string_view text) {
  if (handle() == nullptr) return;
  const std::wstring wide = platform::win::wide(text);
  // EM_SETCUEBANNER message: TRUE keeps the hint while the edit has the focus.
  SendMessageW(handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Edit::setPasswordMode(bool masked) {
  if (handle() == nullptr) return;
  // EM_SETPASSWORDCHAR message: U+25CF BLACK CIRCLE, or 0 to show the text.
  SendMessageW(handle(), EM_SETPASSWORDCHAR, masked ? 0x25CF : 0, 0);
  InvalidateRect(handle(), nullptr, TRUE);
}

LayoutItem Edit::contentItem(int dpi) const {
  LayoutItem item;
  const int lineHeight = measureText({}).height + ScaleForDpi(kFieldPadding, dpi);
  if (lines_ == EditLines::Single) {
    item.ideal = {ScaleForDpi(kSingleLineWidth, dpi), lineHeight};
    item.minimum = {0, lineHeight};
    item.horizontal = {.shrink = true, .grow = true};
    return item;
  }
  item.ideal = ScaleForDpi(Size{kMultiLineWidth, kMultiLineHeight}, dpi);
  item.minimum = {0, lineHeight};
  item.horizontal = item.vertical = Give{.shrink = true, .grow = true};
  return item;
}

void Edit::handleCommand(unsigned code) {
  if (code == EN_CHANGE && changed_) changed_();
}

}  // namespace talvex::uikit
