/*
 * Wraps one HMENU, made at construction and destroyed with the object; items are appended in call
 * order. show() tracks the menu synchronously with TPM_RETURNCMD and TPM_NONOTIFY, so the chosen
 * command comes back as the return value rather than as a message to the owner.
 */
#include "uikit/win/popup_menu.hpp"

#include <windows.h>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/detail/system_modal.hpp"
#include "uikit/win/trampoline.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

PopupMenu::PopupMenu() : menu_(CreatePopupMenu()) {
  if (menu_ == nullptr) {
    const DWORD code = GetLastError();
    throw contracts::Error(
        contracts::Format(kSystemCallFormat, "CreatePopupMenu", "menu", platform::SystemErrorText(code)),
        kWindowCreationFailed);
  }
}

PopupMenu::~PopupMenu() { DestroyMenu(menu_); }

void PopupMenu::addItem(std::string_view text, unsigned command, bool checked, bool enabled) {
  const std::wstring wideText = platform::win::wide(text);
  UINT flags = MF_STRING;
  if (checked) flags |= MF_CHECKED;
  if (!enabled) flags |= MF_GRAYED;
  // AppendMenuW function (winuser.h)
  AppendMenuW(menu_, flags, command, wideText.c_str());
}

void PopupMenu::addSeparator() { AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); }

int PopupMenu::itemCount() const { return GetMenuItemCount(menu_); }

unsigned PopupMenu::show(Widget& owner, int x, int y) {
  // With no owner window, or with a failure already pending, the menu is not shown and 0 means no
  // choice.
  if (owner.handle() == nullptr || FailurePending()) return 0;
  SetForegroundWindow(owner.handle());
  BOOL chosen = 0;
  {
    // The watch is held only around the modal tracking call.
    const detail::SystemModal watch(detail::SystemModal::Kind::Menu);
    // TrackPopupMenuEx function (winuser.h): TPM_RETURNCMD gives the command instead of sending it.
    chosen = TrackPopupMenuEx(menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                              x, y, owner.handle(), nullptr);
  }
  // The system's advice after a tracked menu: a message lets the owner's thread settle the focus.
  PostMessageW(owner.handle(), WM_NULL, 0, 0);
  // A failure kept while the menu was open overrides the user's choice.
  if (FailurePending()) return 0;
  // TrackPopupMenuEx gives 0 for a dismissal and for a failure, so any result not above 0 maps to
  // 0; this is why commands must be above 0.
  return chosen > 0 ? static_cast<unsigned>(chosen) : 0;
}

unsigned PopupMenu::showAtCursor(Widget& owner) {
  POINT cursor{};
  GetCursorPos(&cursor);
  return show(owner, cursor.x, cursor.y);
}

}  // namespace talvex::uikit
