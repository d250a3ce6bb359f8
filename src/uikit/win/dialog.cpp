#include "uikit/win/dialog.hpp"

#include <windows.h>

#include "uikit/win/application.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/trampoline.hpp"

namespace talvex::uikit {

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kDialogExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

Dialog::Dialog(Window* owner)
    : Window("Dialog", kDialogStyle, kDialogExtendedStyle, owner != nullptr ? owner->handle() : nullptr),
      owner_(owner != nullptr ? owner->handle() : nullptr) {}

void Dialog::setDefaultButton(PushButton& button) {
  if (defaultButton_ != nullptr && defaultButton_->handle() != nullptr) {
    SendMessageW(defaultButton_->handle(), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  defaultButton_ = &button;
  // BM_SETSTYLE message: the default look; IsDialogMessage sends Enter to the focused default button.
  if (button.handle() != nullptr) SendMessageW(button.handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void Dialog::setCancelButton(PushButton& button) { cancelButton_ = &button; }

DialogResult Dialog::run() {
  Application* application = Application::current();
  if (handle() == nullptr || running_ || FailurePending()) return DialogResult::Cancelled;
  running_ = true;
  ended_ = false;
  result_ = DialogResult::Cancelled;
  // EnableWindow function (winuser.h): a disabled owner takes no input while the dialog runs.
  const bool ownerWasEnabled = owner_ != nullptr && IsWindowEnabled(owner_);
  if (ownerWasEnabled) EnableWindow(owner_, FALSE);
  ShowWindow(handle(), SW_SHOW);
  SetActiveWindow(handle());
  // GetNextDlgTabItem function (winuser.h): the first control that takes the focus.
  if (HWND first = GetNextDlgTabItem(handle(), nullptr, FALSE)) SetFocus(first);
  if (started_) {
    Trampoline([&] { started_(); });
  }
  application->runNested([this] { return ended_ || handle() == nullptr; }, handle());
  // The owner first, so that the activation goes back to it when the dialog hides.
  if (ownerWasEnabled) EnableWindow(owner_, TRUE);
  if (handle() != nullptr) ShowWindow(handle(), SW_HIDE);
  if (owner_ != nullptr && IsWindow(owner_)) SetActiveWindow(owner_);
  running_ = false;
  return ended_ ? result_ : DialogResult::Cancelled;
}

void Dialog::end(DialogResult result) {
  if (!running_ || ended_) return;
  result_ = result;
  ended_ = true;
  // Wakes the loop, which checks `ended_` after each message.
  PostMessageW(handle(), WM_NULL, 0, 0);
}

std::optional<std::intptr_t> Dialog::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_COMMAND:
      // IsDialogMessage's own commands carry no control: Enter is IDOK, Escape IDCANCEL.
      if (message.lParam != 0) break;
      if (LOWORD(message.wParam) == IDOK) {
        if (defaultButton_ != nullptr && defaultButton_->handle() != nullptr) {
          if (defaultButton_->enabled()) SendMessageW(defaultButton_->handle(), BM_CLICK, 0, 0);
        } else {
          accept();
        }
        return 0;
      }
      if (LOWORD(message.wParam) == IDCANCEL) {
        SendMessageW(handle(), WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The close box cancels; the window lives on with the object.
      if (cancelButton_ != nullptr && cancelButton_->handle() != nullptr) {
        SendMessageW(cancelButton_->handle(), BM_CLICK, 0, 0);
      }
      cancel();
      return 0;
    default:
      break;
  }
  return Window::handleMessage(message);
}

}  // namespace talvex::uikit
