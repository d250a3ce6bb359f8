// The process's image path, read as UTF-16 and handed on as UTF-8, and its WOW64 flag.
#include "platform/win/process_environment.hpp"

#include <windows.h>

#include <vector>

#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {

namespace {

// The longest path the wide-character calls accept.
constexpr DWORD kMaxPathUnits = 32768;

}  // namespace

std::string ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetModuleFileNameW function (libloaderapi.h): a result equal to the buffer size means the
    // path was cut off (Windows 7 sets no error code for it).
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return utf8(buffer.data(), n);
    if (buffer.size() >= kMaxPathUnits) return {};
    buffer.resize(kMaxPathUnits);
  }
}

bool ProcessIsWow64() {
  BOOL wow64 = FALSE;
  // IsWow64Process function (wow64apiset.h): FALSE for a 64-bit process on a 64-bit kernel.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace talvex::platform::win
