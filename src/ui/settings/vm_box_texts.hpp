// The VM box's fixed texts, one line each: every way the box speaks is in one place.
#pragma once

#include <string_view>

namespace talvex::ui {

// The table and node-entry code in vm_table.cpp builds its cells and entries from kVMNetworkNone,
// kVMNetworkOKWithSummary, kVMNetworkOK, kVMNodeNone, kVMNoNodeEntry and kVMNodeSeparator, so
// changing one of those changes what that code shows.
inline constexpr std::string_view kVMBoxTitle = "虚拟机列表";
inline constexpr std::string_view kVMNotScanned = "尚未扫描虚拟机。";
inline constexpr std::string_view kVMScanButton = "扫描虚拟机";
inline constexpr std::string_view kVMConfigureButton = "一键配置虚拟机IP";
inline constexpr std::string_view kVMRemoveButton = "删除";
inline constexpr std::string_view kVMBindCaption = "选中虚拟机后绑定节点：";
inline constexpr std::string_view kVMBoxHint =
    "保持虚拟机为自动获取 IP；配置完成后重启虚拟机即可生效，VM 内无需设置任何代理。双击列表行可直接选择分配节点。";

// kVMColumns in vm_table.hpp spells these same titles as its own literals next to the widths, so
// the table's headers follow that array, not these constants.
inline constexpr std::string_view kVMColumnName = "名称";
inline constexpr std::string_view kVMColumnNetwork = "虚拟机网络配置";
inline constexpr std::string_view kVMColumnStatus = "状态";
inline constexpr std::string_view kVMColumnNode = "分配节点";

// A row with no stored result shows kVMNetworkNone. A failed result shows its own message. An OK
// result whose trimmed message begins with kVMNetworkOKWithSummary shows that trimmed message, and
// any other OK result shows kVMNetworkOK.
inline constexpr std::string_view kVMNetworkNone = "未配置";
inline constexpr std::string_view kVMNetworkOK = "成功";
inline constexpr std::string_view kVMNetworkOKWithSummary = "成功；";
// kVMNodeNone fills the node cell when the row has no node ID or no node has its ID.
// kVMNoNodeEntry is the first entry of the combo and the picker and carries no node ID, so
// choosing it unbinds.
inline constexpr std::string_view kVMNodeNone = "未分配";
inline constexpr std::string_view kVMNoNodeEntry = "不分配节点";
// Joins "#<order>" and the host in a node cell, and the node's ID and "Host:Port" in a node entry.
inline constexpr std::string_view kVMNodeSeparator = " · ";

// Each prefix and suffix pair forms one sentence, with a value put between the two halves.
inline constexpr std::string_view kVMFoundPrefix = "检测到 ";
inline constexpr std::string_view kVMFoundSuffix = " 台虚拟机。";
inline constexpr std::string_view kVMNoneFound = "尚未发现虚拟机。";
inline constexpr std::string_view kVMEmptyScanNotice =
    "未发现 VMware 或 VirtualBox 虚拟机。请确认已安装虚拟机软件，或虚拟机位于默认目录。";

inline constexpr std::string_view kVMSelectFirst = "请先在表格中选中一台虚拟机。";
inline constexpr std::string_view kVMRuleSaveFailedPrefix = "保存虚拟机规则失败：";
inline constexpr std::string_view kVMRuleSavedPrefix = "已保存「";
inline constexpr std::string_view kVMRuleSavedSuffix = "」的节点绑定。";

inline constexpr std::string_view kVMRemoveTitle = "移除虚拟机";
inline constexpr std::string_view kVMRemoveQuestionPrefix = "确定把「";
// The embedded line break puts the second sentence of the confirmation on its own line.
inline constexpr std::string_view kVMRemoveQuestionSuffix = "」从管理列表移除？\n只解除本软件的管理与节点绑定，不会删除虚拟机文件。";
inline constexpr std::string_view kVMRemoveFailedPrefix = "移除虚拟机保存失败：";
inline constexpr std::string_view kVMRemovedPrefix = "已移除「";
inline constexpr std::string_view kVMRemovedSuffix = "」。";

inline constexpr std::string_view kVMConfiguring = "正在检查虚拟化组件并逐台配置虚拟机网络…";
inline constexpr std::string_view kVMNoneToConfigure =
    "未检测到可管理的虚拟机：请先在 VMware/VirtualBox 中创建虚拟机，或点「扫描虚拟机」。";
inline constexpr std::string_view kVMNoEnabledNodeNotice = "当前没有已启用的节点，请先在节点管理页勾选节点。";
inline constexpr std::string_view kVMNoEnabledNodeFeedback = "未分配节点：没有已启用的可用节点。";
inline constexpr std::string_view kVMConfigureSaveFailedPrefix = "一键配置保存失败：";

inline constexpr std::string_view kVMSummaryPrefix = "虚拟机网络配置完成：";
inline constexpr std::string_view kVMSummaryCountSuffix = " 台成功（VMnet";
inline constexpr std::string_view kVMSummarySubnet = "，网段 ";
inline constexpr std::string_view kVMSummarySubnetSuffix = ".*）。";
inline constexpr std::string_view kVMSummaryMissingPrefix = " 有 ";
inline constexpr std::string_view kVMSummaryMissingSuffix = " 台因可用节点不足未分配（将被严格阻断）。";
inline constexpr std::string_view kVMSummaryGatewayFailed = " 宿主网关配置失败：";
inline constexpr std::string_view kVMSummaryGatewayReady = " 网关已就绪：";
inline constexpr std::string_view kVMSummaryFailures = " 失败：";
inline constexpr std::string_view kVMSummaryFailureJoin = "；";
inline constexpr std::string_view kVMSummaryNameSeparator = "：";

}  // namespace talvex::ui
