// What the dialogs' GUI tests share: an owner window, the toasts the dialogs show, and the clicks
// and picks the widgets take.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui::testing {

// The toast window goes with the test's Application (its class does): none may outlive it.
inline void DropToastWindow() {
  if (ToastWindow* toast = ensureToastWindow()) DestroyWindow(toast->handle());
}

// Toolkit dialogs are of the class "<product>_Dialog".
inline bool IsToolkitDialogClass(std::wstring_view name) { return name.ends_with(L"_Dialog"); }

// A sent click on an owner-drawn widget (they take no BM_CLICK): the press and the release in its middle.
inline void ClickPaintWidget(HWND widget) {
  RECT client{};
  GetClientRect(widget, &client);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  SendMessageW(widget, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(widget, WM_LBUTTONUP, 0, at);
}

// Picks entry `index` as the user does: CB_SETCURSEL and the CBN_SELCHANGE it would bring.
inline void PickComboEntry(uikit::ComboBox& combo, int index) {
  HWND box = combo.handle();
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
}

// Replaces an edit's text by typing.
inline void Retype(HWND edit, std::wstring_view text) {
  SetWindowTextW(edit, L"");
  test::gui::TypeText(edit, text);
}

}  // namespace talvex::ui::testing
