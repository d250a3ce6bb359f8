// Standard error of a window program: the handle from the parent's start-up information.
#include "entry/standard_error.hpp"

#include <windows.h>

#include <string>

#include "platform/win/wide_text.hpp"

namespace talvex::entry {

void WriteStandardError(std::string_view text) noexcept {
  // GetStdHandle function (processenv.h): null when the parent gave none, which is what a window
  // program started from Explorer gets.
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  try {
    DWORD mode = 0;
    // GetConsoleMode function (consoleapi.h): succeeds only for a console, which takes UTF-16
    // through WriteConsoleW whatever its code page; files and pipes get the UTF-8 bytes.
    if (GetConsoleMode(handle, &mode)) {
      const std::wstring wide = platform::win::wide(text);
      DWORD written = 0;
      WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    while (!text.empty()) {
      DWORD written = 0;
      // WriteFile function (fileapi.h): a pipe may take less than asked.
      if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
      text.remove_prefix(written);
    }
  } catch (...) {
    // Out of memory converting the text: the line is lost.
  }
}

}  // namespace talvex::entry
