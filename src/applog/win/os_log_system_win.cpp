// The Windows half of OsLogSystem: environment, temporary folder, modification times, appends with
// FILE_APPEND_DATA and the start of Explorer, all on UTF-16 names.
#include "applog/detail/os_log_system.hpp"

#include <windows.h>

#include "applog/detail/explorer_command.hpp"
#include "applog/errors.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/process_environment.hpp"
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

std::string OsLogSystem::Environment(std::string_view name) const {
  return platform::win::EnvironmentVariable(name);
}

std::string OsLogSystem::TempDirectory() const {
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetTempPathW function (fileapi.h): TMP, TEMP, USERPROFILE or the Windows folder, with a
  // trailing backslash that is dropped unless it belongs to a drive root ("C:\").
  DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (n == 0 || n >= std::size(buffer)) return {};
  if (n > 3 && buffer[n - 1] == L'\\' && buffer[n - 2] != L':') --n;
  return utf8(buffer, n);
}

std::optional<std::int64_t> OsLogSystem::ModifiedAt(std::string_view path) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // GetFileAttributesExW function (fileapi.h)
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
  const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
  return (ticks - kUnixEpochIn100ns) * 100;
}

bool OsLogSystem::AppendFile(std::string_view path, std::string_view bytes) {
  if (bytes.size() > MAXDWORD) return false;
  // CreateFileW function (fileapi.h): with FILE_APPEND_DATA alone every write lands at the end of
  // the file in one step, even when another process appends at the same moment.
  OwnedHandle file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  // WriteFile function (fileapi.h): a synchronous write to a disk file writes all or fails.
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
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
