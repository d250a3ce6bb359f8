// The fixed texts with which the platform package's credential protection fails. One line each, so
// every way a password can fail to be protected or recovered is visible here.
#pragma once

#include <string_view>

namespace talvex::platform {

// Wrap the system's error: "DPAPI 加密失败: " / "DPAPI 解密失败: " + its text.
inline constexpr std::string_view kProtectFailedFormat = "DPAPI 加密失败: %w";
inline constexpr std::string_view kUnprotectFailedFormat = "DPAPI 解密失败: %w";
// Wraps the Base64 decoder's error.
inline constexpr std::string_view kBadBase64Format = "密文 Base64 无效: %w";
// The Base64 decoder's own error, naming the first input byte that does not fit.
inline constexpr std::string_view kIllegalBase64Format = "illegal base64 data at input byte %d";

}  // namespace talvex::platform
