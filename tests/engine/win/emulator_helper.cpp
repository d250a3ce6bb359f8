// engine_emulator_helper.exe: a process for the engine to find. The Windows tests copy it under an
// emulator's executable name and start it; it ends by itself after a minute, so a test that dies
// early leaves nothing running for long. With no arguments it does nothing; with "--child" it first
// starts a copy of itself as its child (for process trees), and with "--window <title>" it shows a
// top-level window of that title (for bringing a process's window forward).
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kLifetimeMs = 60'000;

void startChild() {
  wchar_t image[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, image, MAX_PATH) == 0) return;
  std::wstring commandLine = L"\"" + std::wstring(image) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(image, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

int runWindow(const wchar_t* title) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TalvexEmulatorHelperWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  SetTimer(window, 1, kLifetimeMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--window") return runWindow(argv[2]);
  if (argc >= 2 && std::wstring(argv[1]) == L"--child") startChild();
  Sleep(kLifetimeMs);
  return 0;
}
