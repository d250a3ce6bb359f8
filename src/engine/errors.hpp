// The fixed texts of the control engine, one line each.
#pragma once

#include <string_view>

namespace talvex::engine {

// The scan's error when the process list cannot be taken; followed by the capture's error text.
inline constexpr std::string_view kCaptureFailedPrefix = "进程枚举失败：";
// The default capture outside Windows, which has no process snapshot to take.
inline constexpr std::string_view kCaptureWindowsOnly = "进程快照仅在 Windows 上可用";

// The snapshot's status message when the last scan had no error.
inline constexpr std::string_view kServiceHealthy = "服务与数据面运行正常。";
inline constexpr std::string_view kDataPlaneNotLoaded = "数据面尚未加载，代理暂未生效。";

// The gateway state recorded while the VM gateway is switched off in the settings.
inline constexpr std::string_view kGatewayOff = "虚拟机网关已在设置中关闭";
// The probe detail after a failed gateway start; followed by the start's error text.
inline constexpr std::string_view kGatewayStartFailedPrefix = "网关启动失败：";

// Log lines under "gw".
inline constexpr std::string_view kGatewayStartLine = "gateway: start ip=%s subnet=%s ifIndex=%d routes=%d";
// VM ID, the address ARP found, the planned address.
inline constexpr std::string_view kArpCorrectionLine =
    "gateway: VM %s 实际 IP %s（规划 %s，已按 ARP 实测修正；常见原因：DHCP 预约未生效或客户机系统内改过网卡 MAC）";

// The log category of the gateway's lines.
inline constexpr std::string_view kGatewayLogCategory = "gw";

}  // namespace talvex::engine
