// The data-folder facts on Windows, read as UTF-16 and handed on as UTF-8.
#include "store/detail/os_data_directory_system.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/win/co_task_text.hpp"
#include "platform/win/process_environment.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::store::detail {

using platform::win::utf8;

std::string OsDataDirectorySystem::LocalAppDataFolder() const {
  platform::win::CoTaskText path;
  // SHGetKnownFolderPath function (shlobj_core.h)
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, path.out())) || path.get() == nullptr) {
    return {};
  }
  return utf8(path.get(), wcslen(path.get()));
}

std::string OsDataDirectorySystem::ExecutablePath() const { return platform::win::ExecutablePath(); }

std::string OsDataDirectorySystem::WorkingDirectory() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetCurrentDirectoryW function (winbase.h): as GetEnvironmentVariableW with its lengths.
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) {
      return {};
    }
    if (n < buffer.size()) {
      return utf8(buffer.data(), n);
    }
    buffer.resize(n);
  }
}

}  // namespace talvex::store::detail
