// Every way the Shadowsocks package can fail: its fixed texts and the codes callers branch on.
#pragma once

#include <string_view>

namespace talvex::ssproxy {

// Codes, in the 0x55xx range of this package.
enum ErrorCode : int {
  kDecryptLengthFailed = 0x5501,   // a chunk's sealed length did not open: wrong password or method
  kDecryptPayloadFailed = 0x5502,  // a chunk's sealed payload did not open: tampered or corrupt
  kAuthenticationFailed = 0x5503,  // the cause of both: the AEAD tag did not match
  kMethodUnsupported = 0x5504,     // LookupMethod refused the name
  kCryptoFailed = 0x5505,          // libgcrypt refused an operation (it should not)
};

// Method look-up; %s is the name as given, trimmed.
inline constexpr std::string_view kMethod2022Unsupported =
    "该节点为 Shadowsocks-2022 版（加密方式 %s），需要 BLAKE3，当前版本暂不支持。";
inline constexpr std::string_view kMethodLegacyStream = "加密方式 %s 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。";
inline constexpr std::string_view kMethodUnknown = "无法识别的加密方式：%s。";

// Reading the stream; %w is the cause.
inline constexpr std::string_view kDecryptLength = "SS 解密封包长度失败: %w";
inline constexpr std::string_view kDecryptPayload = "SS 解密载荷失败: %w";
inline constexpr std::string_view kAuthentication = "cipher: message authentication failed";

// The target address ("目标端口无效: %d" and "目标域名过长" come from contracts/net/socks_address.hpp).
inline constexpr std::string_view kTargetHostEmpty = "目标主机为空";

// libgcrypt failures; %s names the call, %s its error text.
inline constexpr std::string_view kCryptoCall = "libgcrypt %s: %s";

}  // namespace talvex::ssproxy
