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
  kToolStartFailed = 0x5704,    // an external tool could not be started (missing, not executable)
  kToolExitStatus = 0x5705,     // an external tool exited with a code other than 0; detail() is the code
  kToolTimedOut = 0x5706,       // an external tool ran past its limit and its tree was ended
  kInterfaceListFailed = 0x5707,  // the system could not list its network interfaces
  kLinkInPath = 0x5708,  // a guarded path's step is a link, or not the folder or plain file it must be
};

// Wrap the system's error: "DPAPI 加密失败: " / "DPAPI 解密失败: " + its text.
inline constexpr std::string_view kProtectFailedFormat = "DPAPI 加密失败: %w";
inline constexpr std::string_view kUnprotectFailedFormat = "DPAPI 解密失败: %w";
// Wraps the Base64 decoder's error.
inline constexpr std::string_view kBadBase64Format = "密文 Base64 无效: %w";
// The Base64 decoder's own error, naming the first input byte that does not fit.
inline constexpr std::string_view kIllegalBase64Format = "illegal base64 data at input byte %d";


// External tools. %s is the program as the caller named it, %w the system's error.
inline constexpr std::string_view kToolStartFailedFormat = "无法启动 %s: %w";
inline constexpr std::string_view kToolExitStatusFormat = "退出码 %d";
// %d is the limit in milliseconds.
inline constexpr std::string_view kToolTimedOutFormat = "运行超时（%d 毫秒），已结束";

// The network interface list; wraps the system's error.
inline constexpr std::string_view kInterfaceListFailedFormat = "读取网卡列表失败: %w";
// Report files (report_file.hpp); %s is the path.
inline constexpr std::string_view kLinkInPathFormat = "拒绝写入 %s：路径含链接、重解析点或不是普通文件";

// libgcrypt's set-up; %s names the call, %s its error text.
inline constexpr std::string_view kGcryptCallFormat = "libgcrypt %s: %s";

}  // namespace talvex::platform
