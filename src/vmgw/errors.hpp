// Every text the VM gateway's packet path and its diverter layer produce: errors returned and log
// lines written. Tests spell them out again literally.
#pragma once

#include <string_view>

namespace talvex::vmgw {

// The diverter layer (wdAPI).
inline constexpr std::string_view kOpenFailedFormat = "WinDivertOpen 失败（filter=%q）: %v";
inline constexpr std::string_view kOpenFailedNoCauseFormat = "WinDivertOpen 失败（filter=%q）";
inline constexpr std::string_view kRecvBufferInvalidFormat = "WinDivertRecv 缓冲区无效（pkt=%d addr=%d）";
inline constexpr std::string_view kRecvFailed = "WinDivertRecv 失败";
inline constexpr std::string_view kSendFailed = "WinDivertSend 失败";

// The WinDivert files written out and the DLL bound (EnsureAssets, loadWinDivert). %s names the
// file or the procedure, %w the cause.
inline constexpr std::string_view kCreateAssetFolderFailedFormat = "创建 WinDivert 释放目录失败: %w";
inline constexpr std::string_view kReadAssetFailedFormat = "读取内嵌资产 %s 失败: %w";
inline constexpr std::string_view kWriteAssetFailedFormat = "释放 %s 失败: %w";
inline constexpr std::string_view kProcedureMissingFormat = "WinDivert 接口 %s 不可用: %w";
// The cause when a file read back after it was written holds other bytes (someone raced the write).
inline constexpr std::string_view kAssetChangedAfterWrite = "写入后内容不一致";

// What the test-only set-up checks, as the gateway's start does.
inline constexpr std::string_view kGatewayIPInvalidFormat = "网关 IP 无效: %q";
inline constexpr std::string_view kSubnetInvalidFormat = "虚拟机网段无效: %q";

// The packet path's log lines.
inline constexpr std::string_view kDivertLoopExitFormat =
    "虚拟机网关：收包循环退出（层 %d）：%v；如反复出现，请检查 WinDivert 驱动是否被安全软件拦截";
inline constexpr std::string_view kDropLoopExitFormat = "虚拟机网关：防泄漏丢弃循环退出：%v";
inline constexpr std::string_view kFirstDroppedFormat =
    "虚拟机网关：已丢弃出网包 %s → %s（IP 协议号 %d，防止按宿主真实 IP 泄漏）";
inline constexpr std::string_view kTcpNoNodeFormat = "虚拟机网关：VM %s → %s:%d 的 TCP 已捕获，但没有可用出口节点，已丢弃";
inline constexpr std::string_view kRedirectFailedPrefix = "重定向注入失败: ";
inline constexpr std::string_view kReplyFailedPrefix = "回程注入失败: ";

}  // namespace talvex::vmgw
