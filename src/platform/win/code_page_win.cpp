#include <windows.h>

#include <limits>

#include "platform/code_page.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {

std::optional<std::string> CodePageToUtf8(std::uint32_t codePage, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  // MB_ERR_INVALID_CHARS: bytes that are no character in the page fail the call instead of
  // turning into question marks the caller cannot tell from real ones.
  const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wideText(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wideText.data(), needed) != needed) {
    return std::nullopt;
  }
  return win::utf8(wideText);
}

std::uint32_t OemCodePage() { return GetOEMCP(); }

}  // namespace talvex::platform
