// The fixed texts with which the platform package's credential protection and random source fail,
// and the codes callers branch on. One line each, so every way a password can fail to be protected
// or recovered is visible here. (The TLS client's texts are in tls/errors.hpp.)
#pragma once

#include <string_view>

namespace talvex::platform {

// Codes, in the 0x57xx range of this package.
enum PlatformErrorCode : int {
  kFileNotFound = 0x5701,       // reading a file that does not exist (or whose folder does not)
  kCryptoUnavailable = 0x5702,  // libgcrypt could not be set up
  kResourceNotFound = 0x5703,   // the executable carries no resource of that name
};

// Wrap the system's error: "DPAPI 加密失败: " / "DPAPI 解密失败: " + its text.
inline constexpr std::string_view kProtectFailedFormat = "DPAPI 加密失败: %w";
inline constexpr std::string_view kUnprotectFailedFormat = "DPAPI 解密失败: %w";
// Wraps the Base64 decoder's error.
inline constexpr std::string_view kBadBase64Format = "密文 Base64 无效: %w";
// The Base64 decoder's own error, naming the first input byte that does not fit.
inline constexpr std::string_view kIllegalBase64Format = "illegal base64 data at input byte %d";


// libgcrypt's set-up; %s names the call, %s its error text.
inline constexpr std::string_view kGcryptCallFormat = "libgcrypt %s: %s";

}  // namespace talvex::platform
