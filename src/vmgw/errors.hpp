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

// The TCP relay's breaker, the DNS proxy and the readiness probe.
inline constexpr std::string_view kRelayNoRouteFormat = "虚拟机 %s 没有可用节点，连接已丢弃";
inline constexpr std::string_view kRelayDialFailedFormat = "虚拟机 %s → %s:%d 经节点失败：%v";
inline constexpr std::string_view kBreakerOpenFormat = "经节点连续失败 %d 次，熔断 %s（冷却后自动重试）";
inline constexpr std::string_view kDNSTCPLengthFormat = "DNS over TCP 应答长度异常: %d";
// One exchange with a server that failed: "server:53", the step, the system's text.
inline constexpr std::string_view kDNSExchangeFailedFormat = "DNS %s %s: %s";
inline constexpr std::string_view kDNSRemoteFailedFormat = "DNS 远端解析（经节点 → %s）失败：%v";
inline constexpr std::string_view kProbeNotRunning = "网关未运行";
inline constexpr std::string_view kProbeDNSFailedPrefix = "DNS 中继探测失败：";
inline constexpr std::string_view kProbeNoRoute = "DNS 正常，但没有可用节点，无法验证上游";
inline constexpr std::string_view kProbeUpstreamFailedPrefix = "上游贯通失败：";
inline constexpr std::string_view kProbeOKFormat = "DNS 解析 + 节点贯通成功（%s:443）";
inline constexpr std::string_view kProbeDNSIDMismatch = "DNS 响应 ID 不匹配";
inline constexpr std::string_view kProbeNoARecord = "DNS 响应不含 A 记录";
// A failed step of the probe's DNS exchange: the step, the listener's address and port, the cause.
inline constexpr std::string_view kProbeDNSStepFormat = "%s udp %s:%d: %s";
inline constexpr std::string_view kProbeDNSTimeoutCause = "i/o timeout";
inline constexpr std::string_view kProbeCountersSeparator = "；打点：";
inline constexpr std::string_view kProbeNoTrafficAdvice = "（缺少真实 VM 流量证据，请在虚拟机内打开网页后重试）";
inline constexpr std::string_view kProbePlannedIPAdvice =
    "虚拟机的包已到达网关，但其 IP 不是规划 IP（DHCP 预约未生效），流量被防泄漏丢弃。请将该虚拟机完全关机再开机"
    "（或在 VM 内执行 ipconfig /release 和 ipconfig /renew）；若仍无网络，请检查该 VM 的网卡是否挂在我们指定的 VMnet 上；";
// The counters' long text (the diagnostic line, after kDiagLinePrefix) and short text.
inline constexpr std::string_view kDiagLinePrefix = "打点：";
inline constexpr std::string_view kDiagLongFormat =
    "回注=NETWORK/inbound(IfIdx=%d) 收包=%d（首包IfIdx=%d Direction=%d） FWD层=%s 转发=%s FWD入=%d 出=%d 丢弃=%d "
    "VM出站=%d TCP重定向=%d（注入成功=%d 失败=%d 无节点=%d） TCP回程=%d（注入成功=%d 失败=%d） 接受=%d NAT未命中=%d "
    "DNS查询=%d DNS中继收包=%d DNS已服务=%d DNS失败=%d 建连=%d 目标失败=%d 非DNS UDP丢弃=%d VM字节↑=%d ↓=%d "
    "经节点字节↑=%d ↓=%d";
inline constexpr std::string_view kDiagFwdEnabled = "已启用";
inline constexpr std::string_view kDiagFwdDisabled = "未启用";
inline constexpr std::string_view kDiagShortFormat =
    "FWD入 %d / TCP重定向 %d / 接受 %d / 建连 %d / 目标失败 %d / DNS %d / 无节点 %d / 经节点↑%s ↓%s";

}  // namespace talvex::vmgw

namespace talvex::vmgw {

// The life cycle: errors Start returns and the lines Start and Stop log.
inline constexpr std::string_view kListenTCPFailedFormat = "监听网关 TCP 端口失败: %w";
inline constexpr std::string_view kListenDNSFailedFormat = "监听网关 DNS 端口失败: %w";
// One listen attempt's cause: network, address, port, the step that failed and the system's text.
inline constexpr std::string_view kListenAttemptFormat = "listen %s %s:%d: %s: %s";
inline constexpr std::string_view kForwardOpenFailedFormat =
    "虚拟机网关：WinDivert(FORWARD) 打开失败（%v，filter=%q）；已降级为仅 NETWORK 层，FWD 计数将恒为 0";
inline constexpr std::string_view kForwardOpenInfoFailedPrefix = "打开失败：";
inline constexpr std::string_view kForwardOpenInfoOK = "ok";
inline constexpr std::string_view kForwardOpenedPrefix = "虚拟机网关：FORWARD 句柄已打开（filter=";
inline constexpr std::string_view kDropOpenFailedFormat =
    "虚拟机网关：防泄漏丢弃句柄打开失败（%v，filter=%q）；开转发后非 TCP/UDP 出网包可能按真实 IP 泄漏";
inline constexpr std::string_view kDropOpenedFormat = "虚拟机网关：防泄漏丢弃句柄已打开（全部协议=%v，filter=%q）";
inline constexpr std::string_view kStartedFormat =
    "虚拟机网关已启动：%s:%d（TCP）/%d（DNS），网卡索引 %d @%s，NETWORK 过滤：%s";
inline constexpr std::string_view kFirewallFailedPrefix = "防火墙入站规则添加失败（虚拟机可能无法上网）: ";
inline constexpr std::string_view kStopTimeout = "虚拟机网关：后台协程 2 秒内未全部退出（句柄已关闭，忽略即可）";
inline constexpr std::string_view kStopped = "虚拟机网关已停止";

// The forward state's texts.
inline constexpr std::string_view kFwdStateNoAdapter = "未识别网关网卡";
inline constexpr std::string_view kFwdStateReading = "读取中…";
inline constexpr std::string_view kFwdStateReadFailed = "读取失败";
inline constexpr std::string_view kFwdStateEnabled = "Enabled";
inline constexpr std::string_view kFwdStateDisabled = "Disabled";

// The host changes: firewall rules and IPv4 forwarding.
inline constexpr std::string_view kFirewallRuleFailedFormat = "%s: %v %s";
inline constexpr std::string_view kFirewallRuleWrittenFormat = "防火墙规则已写入：%s（%s %d，%s ← %s）";
inline constexpr std::string_view kToolFailedFormat = "%v %s";
inline constexpr std::string_view kNoForwardingOutput = "PowerShell 未返回 Forwarding 状态";
// The forwarding read when both PowerShell and GetIpInterfaceEntry fail.
inline constexpr std::string_view kForwardingReadBothFailedFormat = "PowerShell=%s；GetIpInterfaceEntry=%v";
inline constexpr std::string_view kForwardingSetBothFailedFormat = "PowerShell=%s；netsh=%v %s";
inline constexpr std::string_view kForwardingReadFailedFormat =
    "虚拟机网关：读取网卡 IPv4 转发状态失败（InterfaceIndex=%d）：%v；保持现状，不做写操作";
inline constexpr std::string_view kForwardingAlreadyOnFormat = "虚拟机网关：网卡 IPv4 转发已开启（InterfaceIndex=%d），无需变更";
inline constexpr std::string_view kForwardingSetFailedFormat =
    "虚拟机网关：开启网卡 IPv4 转发失败（InterfaceIndex=%d）：%v；VM 可能表现为有 IP、DNS 通但 TCP 不通";
inline constexpr std::string_view kForwardingReadBackFormat =
    "虚拟机网关：网卡 IPv4 转发设置后回读=%q（InterfaceIndex=%d，err=%v），请检查权限/网卡状态";
inline constexpr std::string_view kForwardingSetFormat = "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=%d，回读=%s）";

// The system host set-up where there is no Windows.
inline constexpr std::string_view kHostToolsUnavailable = "主机命令仅在 Windows 上可用";

}  // namespace talvex::vmgw
