// Every text a node test can produce on its own, and the codes callers branch on. The SOCKS5 texts
// that pass through unchanged ("SOCKS5 认证方式不支持", "SOCKS5 账号或密码过长", "SOCKS5 认证失败")
// live in dataplane/dialer/errors.hpp; the method refusals in ssproxy/errors.hpp; the TLS check's
// texts and codes in platform/tls/errors.hpp.
#pragma once

#include <string_view>

namespace talvex::probe {

// Connecting to the node.
inline constexpr std::string_view kConnectTimedOut = "连接超时";
inline constexpr std::string_view kConnectFailed = "无法连接";

// Shadowsocks handshake.
inline constexpr std::string_view kMethodUnsupported = "加密方式不支持";
inline constexpr std::string_view kSsWriteFailed = "SS 写入失败";

// SOCKS5 CONNECT; "代理拒绝(%02X)" shows the REP byte.
inline constexpr std::string_view kConnectSendFailed = "CONNECT 发送失败";
inline constexpr std::string_view kConnectReplyTimedOut = "CONNECT 超时";
inline constexpr std::string_view kConnectNoReply = "CONNECT 无应答";
inline constexpr std::string_view kProxyRefusedFormat = "代理拒绝(%02X)";
inline constexpr std::string_view kConnectReplyAddressInvalid = "CONNECT 应答地址类型无效";
inline constexpr std::string_view kConnectReplyReadFailed = "CONNECT 应答读取失败";

// Reasons of a whole test, and the health texts made from them.
inline constexpr std::string_view kMethodUnsupportedPrefix = "加密方式不支持：";
inline constexpr std::string_view kPortUnreachable = "端口不可达";
inline constexpr std::string_view kHandshakeFailedPrefix = "协议握手失败：";
inline constexpr std::string_view kEgressFailedPrefix = "HTTPS 出网失败：";
inline constexpr std::string_view kReasonSeparator = "；";
inline constexpr std::string_view kAttemptFailureFormat = "%s:%d %v";  // target host, port, error
inline constexpr std::string_view kEgressTargetFormat = "%s:%d(%s)";   // target host, port, TLS name

inline constexpr std::string_view kHealthOK = "正常";
inline constexpr std::string_view kHealthSlowFormat = "延迟较高（%d ms）";
inline constexpr std::string_view kHealthHandshakeDefault = "协议握手失败";
inline constexpr std::string_view kHealthEgressDefault = "经节点 HTTPS 出网失败";
inline constexpr std::string_view kHealthFailureOpen = "检测失败（";
inline constexpr std::string_view kHealthFailureClose = "）";
inline constexpr std::string_view kHealthEllipsis = "…";

// Tracker messages.
inline constexpr std::string_view kJobKindTest = "test";
inline constexpr std::string_view kJobDone = "检测完成";
inline constexpr std::string_view kJobCancelled = "已取消，已完成的结果已保留";

}  // namespace talvex::probe
