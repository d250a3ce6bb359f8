#include "uikit/win/detail/system_modal.hpp"

#include <cwchar>

#include "uikit/win/application.hpp"
#include "uikit/win/trampoline.hpp"

namespace talvex::uikit::detail {

namespace {

thread_local constinit SystemModal* tInnermost = nullptr;

bool isDialogBox(HWND window) {
  wchar_t name[16] = {};
  return GetClassNameW(window, name, 16) > 0 && std::wcscmp(name, L"#32770") == 0;
}

}  // namespace

SystemModal::SystemModal(Kind kind) : kind_(kind), outer_(tInnermost) {
  tInnermost = this;
  if (kind_ == Kind::DialogBox) {
    // SetWindowsHookExW function (winuser.h): a CBT hook of this thread sees each activation.
    hook_ = SetWindowsHookExW(WH_CBT, hookProcedure, nullptr, GetCurrentThreadId());
  }
  token_ = Application::current()->addModalEnd([this] { end(); });
}

SystemModal::~SystemModal() {
  if (Application* application = Application::current()) application->removeModalEnd(token_);
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  tInnermost = outer_;
}

LRESULT CALLBACK SystemModal::hookProcedure(int code, WPARAM wParam, LPARAM lParam) {
  Trampoline([&] {
    SystemModal* watch = tInnermost;
    if (code != HCBT_CREATEWND || watch == nullptr || watch->box_ != nullptr) return;
    // A file dialog's pages are "#32770" children of the box: only the top-level one counts.
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    if ((create->lpcs->style & WS_CHILD) != 0) return;
    HWND window = reinterpret_cast<HWND>(wParam);
    if (isDialogBox(window)) watch->box_ = window;
  });
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void SystemModal::end() {
  if (kind_ == Kind::Menu) {
    // EndMenu function (winuser.h): ends the thread's active menu.
    EndMenu();
  } else if (box_ != nullptr && IsWindow(box_)) {
    // EndDialog function (winuser.h): the box's loop leaves after the current message.
    EndDialog(box_, IDCANCEL);
  }
}

}  // namespace talvex::uikit::detail
