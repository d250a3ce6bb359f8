/*
 * Wraps the system's drop-down list. Entries go in as UTF-8 and are kept by the control as UTF-16.
 * Reads go back to the control each time: count, item and currentIndex ask it by message. Every
 * call first checks for a window and does nothing, or answers empty, without one. The parent
 * composite routes CBN_SELCHANGE to handleCommand, which calls the change handler.
 */
#include "uikit/win/combo_box.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/win/wide_text.hpp"
#include "uikit/dpi.hpp"

namespace talvex::uikit {

namespace {

// At 96 DPI: an ideal width of about 20 characters, the field's padding and the arrow's room.
constexpr int kComboIdealWidth = 140;
constexpr int kComboPadding = 8;
// The list shows this many entries when dropped, whatever height the layout gives the field.
constexpr int kComboVisibleEntries = 20;

}  // namespace

ComboBox::ComboBox(Composite& parent) : Widget(&parent) {
  // CBS_DROPDOWNLIST gives a list with no edit field, so the current entry is always one of the
  // items or none.
  createControl(L"COMBOBOX", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  // CB_SETMINVISIBLE message (version 6): the dropped list's height in entries.
  SendMessageW(handle(), CB_SETMINVISIBLE, kComboVisibleEntries, 0);
}

void ComboBox::setItems(const std::vector<std::string>& items) {
  if (handle() == nullptr) return;
  // Redrawing is held off while the list is rebuilt and restored at the end, followed by one
  // repaint.
  SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
  SendMessageW(handle(), CB_RESETCONTENT, 0, 0);
  std::size_t characters = 0;
  // UTF-8 byte counts plus one for each NUL. Every character takes at least as many UTF-8 bytes as
  // UTF-16 units, so this is an upper bound on the storage needed.
  for (const std::string& entry : items) characters += entry.size() + 1;
  // CB_INITSTORAGE message: one allocation for a long list instead of one per entry.
  SendMessageW(handle(), CB_INITSTORAGE, items.size(), characters * sizeof(wchar_t));
  for (const std::string& entry : items) {
    // The temporary wide string lives until the end of this statement, so its pointer stays valid
    // for the whole SendMessageW.
    SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::win::wide(entry).c_str()));
  }
  SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(handle(), nullptr, TRUE);
}

void ComboBox::addItem(std::string_view item) {
  if (handle() == nullptr) return;
  SendMessageW(handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::win::wide(item).c_str()));
}

int ComboBox::count() const {
  if (handle() == nullptr) return 0;
  // CB_GETCOUNT gives CB_ERR (-1) on failure; that is clamped to 0.
  return std::max(0, static_cast<int>(SendMessageW(handle(), CB_GETCOUNT, 0, 0)));
}

std::string ComboBox::item(int index) const {
  if (handle() == nullptr || index < 0 || index >= count()) return {};
  const LRESULT length = SendMessageW(handle(), CB_GETLBTEXTLEN, index, 0);
  if (length <= 0) return {};
  // One more unit than the text's length, to hold the NUL that CB_GETLBTEXT writes.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(handle(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  // CB_GETLBTEXT returns the length without the NUL, or CB_ERR; the string is cut to that, and a
  // failure gives the empty text.
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  return platform::win::utf8(text);
}

int ComboBox::currentIndex() const {
  if (handle() == nullptr) return -1;
  const LRESULT index = SendMessageW(handle(), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void ComboBox::setCurrentIndex(int index) {
  if (handle() == nullptr) return;
  // An index outside the list is sent as -1, which clears the selection.
  SendMessageW(handle(), CB_SETCURSEL, index >= 0 && index < count() ? index : -1, 0);
}

LayoutItem ComboBox::contentItem(int dpi) const {
  LayoutItem item;
  // The height is the font's line height plus padding. No vertical give is set, so the height
  // stays fixed; the width may shrink to 40 at 96 DPI or grow with no limit.
  const int height = measureText({}).height + ScaleForDpi(kComboPadding, dpi);
  item.ideal = {ScaleForDpi(kComboIdealWidth, dpi), height};
  item.minimum = {ScaleForDpi(40, dpi), height};
  item.horizontal = {.shrink = true, .grow = true};
  return item;
}

void ComboBox::handleCommand(unsigned code) {
  if (code == CBN_SELCHANGE && changed_) changed_();
}

}  // namespace talvex::uikit
