// Bytes in a Windows code page turned into UTF-8: the GBK inventory of VMware (code page 936) and
// the OEM-code-page output of console tools. MultiByteToWideChar on Windows, iconv elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvex::platform {

inline constexpr std::uint32_t kCodePageGbk = 936;

// The text of `bytes` read in `codePage`, as UTF-8; none when the code page is unknown here or the
// bytes are not valid in it. Empty bytes give empty text.
std::optional<std::string> CodePageToUtf8(std::uint32_t codePage, std::string_view bytes);

// The code page console tools write in: GetOEMCP on Windows; 437, the first OEM page, elsewhere.
std::uint32_t OemCodePage();

}  // namespace talvex::platform
