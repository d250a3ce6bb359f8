// The fixed texts the guest configuration shows for one VM or one step: the card changes, the DHCP
// reservation and the per-VM outcome. One line each; formats follow the shared formatter.
#pragma once

#include <string_view>

namespace talvex::vm::detail {

// Card settings.
inline constexpr std::string_view kNoVMXPath = "找不到该虚拟机的 .vmx 文件";
// Returned by writeVMXNetwork when the path names a folder; this check comes before any read.
inline constexpr std::string_view kVMXIsFolder = ".vmx 路径不是文件";
// Takes the read error as its one argument, as kBackupVMXFailed and kWriteVMXFailed below do for
// the backup and the replace.
inline constexpr std::string_view kReadVMXFailed = "读取 .vmx 失败：%v";
inline constexpr std::string_view kBackupVMXFailed = "备份 .vmx 失败：%v";
inline constexpr std::string_view kWriteVMXFailed = "写入 .vmx 失败：%v";
// A bare prefix with no placeholder: verifyVMXNetwork appends the read error's message to it.
inline constexpr std::string_view kReadBackVMXFailed = "回读 .vmx 失败：";
// Filled once per failed check with the key, the value found (empty when the key is absent) and
// the expected value. kMismatchSeparator joins several of them, and kVMXMismatchPrefix heads the
// whole list.
inline constexpr std::string_view kVMXMismatch = "%s=%q（期望 %q）";
inline constexpr std::string_view kVMXMismatchPrefix = "回读 .vmx 校验不一致：";
inline constexpr std::string_view kMismatchSeparator = "；";
// Returned by configureVirtualBoxNIC when vboxManage gives no path, before the VM's status is
// looked at.
inline constexpr std::string_view kNoVBoxManage = "未找到 VBoxManage.exe，无法自动改 VirtualBox 网卡";
// Returned for a running VM before any host-only lookup or modifyvm run, so nothing on the VM has
// been changed.
inline constexpr std::string_view kVMRunning =
    "虚拟机运行中：请先关机，再点「一键配置虚拟机IP」（节点已保留，网卡未修改）";
inline constexpr std::string_view kNoHostOnlyAdapter = "宿主机没有可用的 VirtualBox host-only 网卡（请先在 VirtualBox 里创建）";
// A prefix followed by toolFailureText, which carries VBoxManage's own output rather than the bare
// exit status.
inline constexpr std::string_view kModifyVMFailed = "VBoxManage modifyvm 失败：";
// Its one argument is the host-only adapter name that modifyvm was given.
inline constexpr std::string_view kVirtualBoxNICDone = "网卡已设为 host-only（%s）";

// DHCP reservation and its read-back.
inline constexpr std::string_view kNoDhcpConf = "未找到 VMware 的 vmnetdhcp.conf（%s\\VMware\\vmnetdhcp.conf）";
inline constexpr std::string_view kBadMac = "MAC 地址无效：%s";
inline constexpr std::string_view kReservationExists = "DHCP 预约已存在（%s → %s）";
inline constexpr std::string_view kReservationUpdated = "DHCP 预约已从 %s 更新为 %s（MAC %s）";
inline constexpr std::string_view kReservationAdded = "已预约局域网 IP %s（MAC %s）";
// With the four texts after it, in this order, it spells one host declaration in vmnetdhcp.conf's
// dhcpd syntax: a comment, the opening with a name, the MAC, the fixed address and the closing
// brace.
inline constexpr std::string_view kReservationComment = "    # TALVEX 固定局域网IP预约 (MAC %s)";
inline constexpr std::string_view kReservationHost = "    host talvex_%s {";
inline constexpr std::string_view kReservationHardware = "        hardware ethernet %s;";
inline constexpr std::string_view kReservationAddress = "        fixed-address %s;";
inline constexpr std::string_view kReservationEnd = "    }";
inline constexpr std::string_view kReadBackNoDhcpConf = "未找到 vmnetdhcp.conf";
inline constexpr std::string_view kReadBackDhcpFailed = "回读 vmnetdhcp.conf 失败：";
inline constexpr std::string_view kReservedElsewhere = "该 MAC 的 fixed-address 为 %s（期望 %s）";
inline constexpr std::string_view kNoReservation = "vmnetdhcp.conf 中找不到 MAC %s 的 fixed-address 预约";

// One VM's outcome.
inline constexpr std::string_view kNoPlannedIP = "没有为该虚拟机规划到局域网 IP（网段未确定）";
inline constexpr std::string_view kAlreadyConfigured = "已配置（VMnet%d，跳过重复配置）";
inline constexpr std::string_view kHyperVManual =
    "Hyper-V 虚拟机不支持自动改网卡，请在 Hyper-V 管理器里手工挂接 host-only 虚拟交换机";
inline constexpr std::string_view kNoVMXForNIC = "找不到该虚拟机的 .vmx 文件，无法改网卡";
inline constexpr std::string_view kWriteVMXStepFailed = "写 .vmx 失败：";
inline constexpr std::string_view kReservationFailed = "网卡已切到 VMnet%d 并回读通过，但 DHCP 预约失败：%v";
inline constexpr std::string_view kReservationNotWritten = "DHCP 预约未写入：找不到包含 %s 的 vmnet 子网段";
inline constexpr std::string_view kVMwareNICDone = "网卡已切到 VMnet%d（MAC %s，已回读校验），%s，已回读校验";
inline constexpr std::string_view kReservationReadBackFailed = "DHCP 预约回读校验失败：";

// All VMs.
inline constexpr std::string_view kDhcpRestarted = "已重启 VMware DHCP 服务，IP 预约已生效。";
inline constexpr std::string_view kDhcpRestartFailed = "VMware DHCP 服务重启失败，IP 预约尚未生效：";
inline constexpr std::string_view kDhcpRestartFailedSuffix = "（但 VMware DHCP 服务重启失败，预约未生效：%s）";
inline constexpr std::string_view kNotInstalled =
    "未安装虚拟化组件：找不到 vmrun.exe（VMware Workstation/Player）与 VBoxManage.exe（VirtualBox）。"
    "请安装 VMware Workstation 后重启本软件，或改用 VirtualBox。";

}  // namespace talvex::vm::detail
