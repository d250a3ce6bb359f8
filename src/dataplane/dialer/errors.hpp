// The fixed user-facing texts of the node dialer and the codes a caller may branch on. One line
// each, so every way the node handshakes can fail is visible here. "%w" keeps the transport's
// error as the cause, so its kind (end of stream, time-out) stays testable.
#pragma once

#include <string_view>

namespace talvex::dataplane {

// Codes, in the 0x44xx range of this package: one per kind of SOCKS5 failure, so that a caller
// (the node test) can tell the node's verdict from a dead node and give each its own text.
enum DialerErrorCode : int {
  kSocksAuthRejected = 0x4401,          // the node refused the user name and password
  kSocksConnectRefused = 0x4402,        // the node answered CONNECT with a failure; detail: REP
  kSocksGreetingNotSent = 0x4403,       // the greeting's write failed; cause: the transport's error
  kSocksGreetingNotAnswered = 0x4404,   // no method choice came; cause: the transport's error
  kSocksNoAcceptableMethod = 0x4405,    // the node accepted none of the offered methods
  kSocksCredentialsOverLimit = 0x4406,  // a user name or password longer than 255 bytes
  kSocksAuthNotSent = 0x4407,           // the credentials' write failed; cause: the transport's error
  kSocksAuthNotAnswered = 0x4408,       // no authentication verdict came; cause: the transport's error
  kSocksConnectNotSent = 0x4409,        // the CONNECT request's write failed; cause: the transport's
  kSocksConnectNotAnswered = 0x440A,    // no reply head came; cause: the transport's error
  kSocksReplyAddressTypeUnknown = 0x440B,  // the reply's ATYP is none of 01, 03, 04
  kSocksReplyCutShort = 0x440C,         // the reply ended inside its bound address
};

// SOCKS5 greeting and authentication.
inline constexpr std::string_view kSocksGreetingSendFailed = "SOCKS5 协商发送失败: %w";  // kSocksGreetingNotSent
inline constexpr std::string_view kSocksGreetingNoReply = "SOCKS5 协商无应答: %w";  // kSocksGreetingNotAnswered
inline constexpr std::string_view kSocksMethodUnsupported = "SOCKS5 认证方式不支持";  // kSocksNoAcceptableMethod
inline constexpr std::string_view kSocksCredentialsTooLong = "SOCKS5 账号或密码过长";  // kSocksCredentialsOverLimit
inline constexpr std::string_view kSocksAuthSendFailed = "SOCKS5 认证发送失败: %w";  // kSocksAuthNotSent
inline constexpr std::string_view kSocksAuthNoReply = "SOCKS5 认证无应答: %w";  // kSocksAuthNotAnswered
inline constexpr std::string_view kSocksAuthFailed = "SOCKS5 认证失败";  // kSocksAuthRejected

// SOCKS5 CONNECT reply. The request's own failures ("目标端口无效: %d", "目标域名过长") come from
// contracts/net/socks_address.hpp.
inline constexpr std::string_view kSocksConnectNoReply = "SOCKS5 CONNECT 无应答: %w";  // kSocksConnectNotAnswered
// Formatted with the reply's REP byte; kSocksConnectRefused, the REP byte its detail.
inline constexpr std::string_view kSocksConnectRefusedFormat = "节点拒绝连接(%02X)";
// kSocksReplyAddressTypeUnknown.
inline constexpr std::string_view kSocksReplyAddressTypeInvalid = "SOCKS5 CONNECT 应答地址类型无效";
inline constexpr std::string_view kSocksReplyReadFailed = "SOCKS5 CONNECT 应答读取失败: %w";  // kSocksReplyCutShort

// The node dialer. The first shows the target host and port as given.
inline constexpr std::string_view kTargetInvalidFormat = "目标地址无效: %s:%d";
inline constexpr std::string_view kNodeDialFailed = "连接节点失败: %w";
inline constexpr std::string_view kSsHandshakeFailed = "SS 握手失败: %w";
inline constexpr std::string_view kSocksConnectSendFailed = "SOCKS5 CONNECT 发送失败: %w";  // kSocksConnectNotSent
// The node's own port does not fit in 16 bits, so no dial is tried; %s is the node's address.
inline constexpr std::string_view kNodePortInvalidFormat = "dial tcp %s: invalid port";

}  // namespace talvex::dataplane
