// UTF-8 <-> UTF-16 at the edge of the Win32 calls (never the ANSI code page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "contracts/text.hpp"

namespace talvex::platform::win {

inline std::wstring wide(std::string_view text) {
  const std::u16string converted = contracts::Utf8ToUtf16(text);
  return std::wstring(converted.begin(), converted.end());
}

inline std::string utf8(const wchar_t* text, std::size_t length) {
  return contracts::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

inline std::string utf8(std::wstring_view text) { return utf8(text.data(), text.size()); }

}  // namespace talvex::platform::win
