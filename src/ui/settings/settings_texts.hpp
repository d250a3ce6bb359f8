// The settings page's fixed texts, one line each, so every way the page speaks is in one place.
#pragma once

#include <string_view>

namespace talvex::ui {

inline constexpr std::string_view kSettingsTitle = "程序设置";
inline constexpr std::string_view kModeSectionTitle = "代理模式";
inline constexpr std::string_view kPerNodeSectionTitle = "分配窗口";
inline constexpr std::string_view kPerNodeCaption = "每个节点要分配的窗口数量";
// U+2212 minus sign rather than an ASCII hyphen.
inline constexpr std::string_view kStepperMinus = "\u2212";
inline constexpr std::string_view kStepperPlus = "+";
inline constexpr std::string_view kProcessSectionTitle = "进程设置";
// Hint under the process edit; the edit takes one name a line, as parseProcessNames reads it.
inline constexpr std::string_view kProcessHint =
    "可以把主程序或桌面快捷方式拖进上方区域(快捷方式会自动找到真实程序)，或直接输入进程名，每行一个。";
inline constexpr std::string_view kBrowseButton = "浏览添加…";
inline constexpr std::string_view kBrowseNote = "拖放不方便时用这里选择文件";
inline constexpr std::string_view kOtherSectionTitle = "其他设置";
inline constexpr std::string_view kBlockLocalText = "禁用本地 IP";
inline constexpr std::string_view kStartupText = "开机自动启动";
inline constexpr std::string_view kVirtualHWText = "启用虚拟硬件";
inline constexpr std::string_view kSubIndependentText = "子进程使用独立 IP";
inline constexpr std::string_view kRemoteDNSText = "远端解析DNS(海外推荐)";
inline constexpr std::string_view kRepairButton = "网络修复";
inline constexpr std::string_view kSaveButton = "保存设置";

inline constexpr std::string_view kCustomCountLine = "仅代理下列自定义进程（每行一个进程名）";
// The count goes between this prefix and kCountSuffix; processCountLine joins them.
inline constexpr std::string_view kCountPrefix = "已包含 ";
inline constexpr std::string_view kCountSuffix = " 个模拟器进程";

// applyMode puts the chosen mode's label between this prefix and kModeSwitchedSuffix.
inline constexpr std::string_view kModeSwitchedPrefix = "代理模式已切换为「";
inline constexpr std::string_view kModeSwitchedSuffix = "」，分配规则已按新模式生效。";
inline constexpr std::string_view kModeSwitchFailedPrefix = "切换代理模式失败：";
// stepPerNode's feedback, with the new value between prefix and suffix; the value is stored only
// by the next save.
inline constexpr std::string_view kPerNodeChangedPrefix = "窗口数量已调整为 ";
inline constexpr std::string_view kPerNodeChangedSuffix = "，保存设置后生效。";
inline constexpr std::string_view kSaveFailedPrefix = "保存设置失败：";
// onSave puts the clockText time between this prefix and kSavedSuffix.
inline constexpr std::string_view kSavedPrefix = "设置已保存（";
inline constexpr std::string_view kSavedSuffix = "）。";
inline constexpr std::string_view kAddProcessFailedPrefix = "添加进程：";
// kAddErrorSeparator joins one path's error line to the next, and kPathErrorSeparator sits between
// a path and its error.
inline constexpr std::string_view kAddErrorSeparator = "；";
inline constexpr std::string_view kPathErrorSeparator = "：";
// Mode 1: the names join the binding list at the next save.
inline constexpr std::string_view kDroppedKeptNotice =
    "已添加进程，但当前不是「自定义游戏进程」模式，进程名已保存备用。";
// Modes 0 and 3 save no names, so the notice must not promise that they are kept.
inline constexpr std::string_view kDroppedNotSavedNotice =
    "已添加到列表，但当前模式不保存进程名；请切换到「模拟器编号绑定」或「自定义游戏进程」模式后再添加。";

inline constexpr std::string_view kBrowseTitle = "选择要代理的程序或快捷方式";
// Pairs separated by "|": a label and then its pattern, three pairs in all.
inline constexpr std::string_view kBrowseFilter = "可执行文件 (*.exe)|*.exe|快捷方式 (*.lnk)|*.lnk|所有文件 (*.*)|*.*";
// Two lines, split at the \n.
inline constexpr std::string_view kRepairConfirmText =
    "将执行：重置 Winsock、重置 WinHTTP 代理、刷新 DNS、关闭 IPv6（重启后生效）。\n修复期间网络会短暂中断，是否继续？";

}  // namespace talvex::ui
