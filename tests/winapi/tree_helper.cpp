// winapi_tree_helper.exe: the processes the Windows-layer tests work on.
//   tree <fanout> <depth> <report>  starts <fanout> children "tree <fanout> <depth-1> <report>"
//                                   (none at depth 0), then reports and waits
//   mutex <name> <report>           takes the single-instance lock <name>, reports and waits
//   wait [<word>...] <report>       reports and waits (a bystander; the words only make its command
//                                   line what a test wants to read back)
// A report is one line "<pid>\n" appended to the file <report>, written once the process has done
// its job; a failed step reports "error\n". Every helper ends by itself after a minute, so a test
// that dies early leaves nothing running for long.
#include <windows.h>

#include <cwchar>
#include <string>

#include "winapi/single_instance.hpp"

namespace {

constexpr DWORD kLifetimeMs = 60'000;

void report(const wchar_t* file, const std::string& line) {
  // FILE_APPEND_DATA alone: each line lands whole at the end even when siblings append at once.
  const HANDLE handle = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(handle);
}

std::string pidLine() { return std::to_string(GetCurrentProcessId()) + "\n"; }

bool startChild(const std::wstring& arguments) {
  wchar_t self[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return false;
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int tree(int fanout, int depth, const wchar_t* file) {
  bool ok = true;
  for (int i = 0; depth > 0 && i < fanout; ++i) {
    ok = startChild(L"tree " + std::to_wstring(fanout) + L" " + std::to_wstring(depth - 1) + L" \"" + file + L"\"") && ok;
  }
  report(file, ok ? pidLine() : "error\n");
  Sleep(kLifetimeMs);
  return 0;
}

int holdMutex(const wchar_t* name, const wchar_t* file) {
  const std::wstring wide(name);
  std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.pop_back();
  auto lock = talvex::winapi::AcquireSingleInstance(utf8);
  report(file, lock.ok() ? pidLine() : "error\n");
  Sleep(kLifetimeMs);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"tree" && argc == 5) return tree(_wtoi(argv[2]), _wtoi(argv[3]), argv[4]);
  if (mode == L"mutex" && argc == 4) return holdMutex(argv[2], argv[3]);
  if (mode == L"wait" && argc >= 3) {
    report(argv[argc - 1], pidLine());
    Sleep(kLifetimeMs);
    return 0;
  }
  return 2;
}
