#include "uikit/win/application.hpp"

#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/detail/procedures.hpp"

namespace talvex::uikit {

namespace {

// The system's callbacks carry no context of ours: the trampoline finds the thread's Application here.
thread_local constinit Application* tCurrentApplication = nullptr;

}  // namespace

Application::Application(ApplicationInfo info, std::vector<StartupCallback> startup) : info_(std::move(info)) {
  if (tCurrentApplication != nullptr) throw contracts::Error(std::string(kApplicationExistsText), kApplicationExists);
  // InitCommonControlsEx function (commctrl.h): the version 6 classes the manifest asks for.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
  InitCommonControlsEx(&controls);
  tCurrentApplication = this;
  try {
    registerClass(className("Window"), CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    registerClass(className("Dialog"), CS_DBLCLKS);
    registerClass(className("Composite"), CS_DBLCLKS);
    registerClass(className("Queue"), 0);
    for (const StartupCallback& callback : startup) callback(*this);
  } catch (...) {
    for (const std::wstring& name : classes_) UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
    tCurrentApplication = nullptr;
    throw;
  }
}

Application::~Application() {
  for (const std::wstring& name : classes_) {
    // UnregisterClassW function (winuser.h): fails, harmlessly, while a window of the class lives.
    UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
  }
  tCurrentApplication = nullptr;
}

void Application::registerClass(std::string_view name, unsigned classStyle) {
  std::wstring wideName = platform::win::wide(name);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = classStyle;
  windowClass.lpfnWndProc = detail::SharedWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  // LoadIconW function (winuser.h): the program's icon resource "APP", when it has one.
  windowClass.hIcon = LoadIconW(windowClass.hInstance, L"APP");
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = wideName.c_str();
  // RegisterClassExW function (winuser.h)
  if (RegisterClassExW(&windowClass) == 0) {
    const DWORD code = GetLastError();
    throw contracts::Error(contracts::Format(kSystemCallFormat, "RegisterClassExW", name, platform::SystemErrorText(code)),
                           kClassRegistrationFailed);
  }
  classes_.push_back(std::move(wideName));
}

std::string Application::className(std::string_view kind) const { return info_.product + "_" + std::string(kind); }

int Application::run() {
  MSG message{};
  // GetMessageW function (winuser.h): 0 for WM_QUIT, -1 for an invalid call.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (failure_ != nullptr) std::rethrow_exception(std::exchange(failure_, nullptr));
  return static_cast<int>(message.wParam);
}

void Application::runNested(const std::function<bool()>& finished, HWND__* keyWindow) {
  MSG message{};
  while (failure_ == nullptr && !finished()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The quit belongs to the outer loop: hand it on.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (got < 0) return;
    // IsDialogMessageW function (winuser.h): Tab, Enter and Escape become the dialog's navigation
    // and its IDOK and IDCANCEL commands.
    if (keyWindow != nullptr && IsWindow(keyWindow) && IsDialogMessageW(keyWindow, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int Application::addModalEnd(std::function<void()> end) {
  modalEnds_.emplace_back(++nextModalToken_, std::move(end));
  return nextModalToken_;
}

void Application::removeModalEnd(int token) {
  std::erase_if(modalEnds_, [token](const auto& entry) { return entry.first == token; });
}

Application* Application::current() noexcept { return tCurrentApplication; }

}  // namespace talvex::uikit
