// The self-check's fixed texts: statuses, item names and the details of each outcome.
#pragma once

#include <string_view>

namespace talvex::selfcheck {

inline constexpr std::string_view kPass = "PASS";
inline constexpr std::string_view kFail = "FAIL";
inline constexpr std::string_view kSkip = "SKIP";

// The TLS line.
inline constexpr std::string_view kTlsItemName = "TLS 1.2";
inline constexpr std::string_view kTlsUnreachablePrefix = "网络不可用或证书校验失败: ";  // + the GET's error
inline constexpr std::string_view kTlsNegotiatedPrefix = "协商版本: ";                 // + the version's name
inline constexpr std::string_view kTlsNotUsed = "响应未使用 TLS";
inline constexpr std::string_view kTlsUnknownVersionFormat = "0x%04x";

}  // namespace talvex::selfcheck
