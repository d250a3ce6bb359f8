// The status page's fixed texts: its title, captions, column titles, row marks, metric values and
// the toasts and question of its context menu.
#pragma once

#include <string_view>

namespace talvex::ui {

inline constexpr std::string_view kStatusTitle = "运行状态";
inline constexpr std::string_view kServiceCaption = "服务状态";
inline constexpr std::string_view kNodesCaption = "可用节点";
inline constexpr std::string_view kProcessCaption = "代理进程";
inline constexpr std::string_view kTrafficCaption = "实时流量";
inline constexpr std::string_view kHealthInitialText = "正在初始化数据面…";
inline constexpr std::string_view kListHeading = "运行列表";
inline constexpr std::string_view kModePrefix = "当前代理模式：";

inline constexpr std::string_view kServiceHealthyText = "运行正常";
inline constexpr std::string_view kServiceCheckText = "需要检查";
inline constexpr std::string_view kHealthUnknownText = "数据面状态未知。";

// Full-width minus and plus, each followed by a blank.
inline constexpr std::string_view kExpandedMark = "－ ";
inline constexpr std::string_view kCollapsedMark = "＋ ";
inline constexpr std::string_view kNoProcessID = "—";
inline constexpr std::string_view kVMNamePrefix = "VM ";
inline constexpr std::string_view kSubRowPrefix = "└ 子 ";
inline constexpr std::string_view kChildPrefix = "子 ";
inline constexpr std::string_view kParentPrefix = "主 ";
inline constexpr std::string_view kNoNodeAddress = "-";
inline constexpr std::string_view kVMDefaultState = "已代理";

inline constexpr std::string_view kMenuShowWindow = "显示进程窗口";
inline constexpr std::string_view kMenuExpand = "展开子进程";
inline constexpr std::string_view kMenuCollapse = "折叠子进程";
inline constexpr std::string_view kMenuClose = "关闭进程";

inline constexpr std::string_view kNoWindowToast =
    "该进程无可见窗口（可能已最小化到托盘、以无界面方式运行，或与界面不在同一会话）。";
inline constexpr std::string_view kVMCloseToast = "虚拟机需要在虚拟机内正常关机；软关机将在虚拟机管理接入后启用。";
inline constexpr std::string_view kAlreadyExitedToast = "该进程已退出，未结束任何进程。";
inline constexpr std::string_view kCloseTitle = "关闭进程";
// The question: the name, then the ID, between these.
inline constexpr std::string_view kCloseTextOpen = "确定关闭「";
inline constexpr std::string_view kCloseTextPid = "」(PID ";
inline constexpr std::string_view kCloseTextEnd = ")？该进程及其子进程将被结束，未保存的数据可能丢失。";

inline constexpr std::string_view kTrueText = "勾选";
inline constexpr std::string_view kFalseText = "未勾选";

}  // namespace talvex::ui
