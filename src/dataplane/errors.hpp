// The fixed user-facing texts of the dataplane package and the codes a caller may branch on.
// One line each, so every way the node handshakes can fail is visible here. "%w" keeps the
// transport's error as the cause, so its kind (end of stream, time-out) stays testable.
#pragma once

#include <string_view>

namespace talvex::dataplane {

// Codes carried by the errors below where a caller tells the node's verdict from a dead node.
enum DataplaneErrorCode : int {
  kSocksAuthRejected = 0x4401,     // the node refused the user name and password
  kSocksConnectRefused = 0x4402,   // the node answered the CONNECT request with a failure
};

// SOCKS5 greeting and authentication.
inline constexpr std::string_view kSocksGreetingSendFailed = "SOCKS5 协商发送失败: %w";
inline constexpr std::string_view kSocksGreetingNoReply = "SOCKS5 协商无应答: %w";
inline constexpr std::string_view kSocksMethodUnsupported = "SOCKS5 认证方式不支持";
inline constexpr std::string_view kSocksCredentialsTooLong = "SOCKS5 账号或密码过长";
inline constexpr std::string_view kSocksAuthSendFailed = "SOCKS5 认证发送失败: %w";
inline constexpr std::string_view kSocksAuthNoReply = "SOCKS5 认证无应答: %w";
inline constexpr std::string_view kSocksAuthFailed = "SOCKS5 认证失败";  // code kSocksAuthRejected

// SOCKS5 CONNECT reply. The request's own failures ("目标端口无效: %d", "目标域名过长") come from
// contracts/socks_address.hpp.
inline constexpr std::string_view kSocksConnectNoReply = "SOCKS5 CONNECT 无应答: %w";
// Formatted with the reply's REP byte; code kSocksConnectRefused.
inline constexpr std::string_view kSocksConnectRefusedFormat = "节点拒绝连接(%02X)";
inline constexpr std::string_view kSocksReplyAddressTypeInvalid = "SOCKS5 CONNECT 应答地址类型无效";
inline constexpr std::string_view kSocksReplyReadFailed = "SOCKS5 CONNECT 应答读取失败: %w";

// The node dialer. The first shows the target host and port as given.
inline constexpr std::string_view kTargetInvalidFormat = "目标地址无效: %s:%d";
inline constexpr std::string_view kNodeDialFailed = "连接节点失败: %w";
inline constexpr std::string_view kSsHandshakeFailed = "SS 握手失败: %w";
inline constexpr std::string_view kSocksConnectSendFailed = "SOCKS5 CONNECT 发送失败: %w";
// The node's own port does not fit in 16 bits, so no dial is tried; %s is the node's address.
inline constexpr std::string_view kNodePortInvalidFormat = "dial tcp %s: invalid port";

}  // namespace talvex::dataplane
