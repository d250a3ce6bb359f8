// The system tool folder of the running Windows.
#include "platform/system_tools.hpp"

#include <windows.h>

#include "platform/win/process_environment.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {

std::string SystemToolFolder() {
  // GetSystemWindowsDirectoryW function (sysinfoapi.h): the shared Windows folder, also on a
  // terminal server where GetWindowsDirectoryW names a per-user one.
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return SystemToolFolderFor(win::utf8(folder, length), win::ProcessIsWow64());
}

}  // namespace talvex::platform
