// System error texts from the Windows message tables.
#include "platform/system_error.hpp"

#include <windows.h>

#include "contracts/format.hpp"
#include "contracts/text.hpp"

namespace talvex::platform {

std::string SystemErrorText(std::uint32_t code) {
  wchar_t buffer[512] = {};
  // FormatMessageW function (winbase.h): the system's table in the user's language.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return contracts::Format("winapi error #%d", code);
  }
  return contracts::Utf16ToUtf8(text);
}

}  // namespace talvex::platform
