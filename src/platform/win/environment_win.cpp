// Environment variables read as UTF-16 and handed on as UTF-8.
#include "platform/environment.hpp"

#include <windows.h>

#include <vector>

#include "platform/win/wide_text.hpp"

namespace talvex::platform {

std::string EnvironmentVariable(std::string_view name) {
  const std::wstring wideName = win::wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // GetEnvironmentVariableW function (processenv.h): the length without the terminator when the
    // value fits, else the size the buffer needs.
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return win::utf8(buffer.data(), n);
    buffer.resize(n);
  }
}

}  // namespace talvex::platform
