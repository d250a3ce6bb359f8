// The Windows half of OsLogSystem: the temporary folder and the start of Explorer, on UTF-16 names.
#include "applog/detail/os_log_system.hpp"

#include <windows.h>

#include "applog/detail/explorer_command.hpp"
#include "applog/errors.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::applog::detail {

namespace {

using platform::win::OwnedHandle;
using platform::win::utf8;
using platform::win::wide;

// The shared Windows folder of the system. GetSystemWindowsDirectoryW rather than the SystemRoot
// variable or GetWindowsDirectoryW: an elevated process must not start an explorer.exe that a user
// placed where the environment or a per-user Terminal Services folder points.
std::wstring systemWindowsFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetSystemWindowsDirectoryW function (sysinfoapi.h): the length without the terminator.
  const UINT n = GetSystemWindowsDirectoryW(buffer, static_cast<UINT>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return {};
  return std::wstring(buffer, n);
}

}  // namespace

std::string OsLogSystem::TempDirectory() const {
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetTempPathW function (fileapi.h): TMP, TEMP, USERPROFILE or the Windows folder, with a
  // trailing backslash that is dropped unless it belongs to a drive root ("C:\").
  DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (n == 0 || n >= std::size(buffer)) return {};
  if (n > 3 && buffer[n - 1] == L'\\' && buffer[n - 2] != L':') --n;
  return utf8(buffer, n);
}

contracts::Status OsLogSystem::StartExplorer(ExplorerView view, std::string_view path) {
  const std::wstring windowsFolder = systemWindowsFolder();
  if (windowsFolder.empty()) {
    // GetLastError function (errhandlingapi.h)
    return contracts::Error(contracts::Format(kNoWindowsFolderFormat, platform::SystemErrorText(GetLastError())));
  }
  const std::wstring explorer = windowsFolder + L"\\explorer.exe";
  const std::string explorerUtf8 = utf8(explorer.data(), explorer.size());
  contracts::Result<std::string> line = explorerCommandLine(explorerUtf8, view, path);
  if (!line.ok()) return std::move(line).error();
  std::wstring commandLine = wide(*line);  // CreateProcessW may write into its command line

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // CreateProcessW function (processthreadsapi.h): the application name is the full path, so no
  // folder is searched; no handles are inherited; the child starts in the Windows folder.
  if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      windowsFolder.c_str(), &startup, &process)) {
    return platform::PathError("start", explorerUtf8, GetLastError());
  }
  // Not waited for: Explorer hands the request to the running shell and goes its own way.
  OwnedHandle thread(process.hThread);
  OwnedHandle child(process.hProcess);
  return {};
}

}  // namespace talvex::applog::detail
