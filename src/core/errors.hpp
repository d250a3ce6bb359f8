// The fixed user-facing texts of the core package: the allocation engine's decision reasons and the
// reasons a dropped item gives no process name. One line each, so every outcome is visible here.
#pragma once

#include <string_view>

namespace talvex::core {

// Decision reasons of AllocationEngine::Decide.
inline constexpr std::string_view kReasonAlreadyAssigned = "进程已经分配。";
inline constexpr std::string_view kReasonIgnoredProcess = "系统控制台宿主不需要单独代理。";
inline constexpr std::string_view kReasonInherited = "继承父进程节点。";
inline constexpr std::string_view kReasonNotTarget = "不是目标进程或已代理进程的子进程。";
inline constexpr std::string_view kReasonNoSimulatorNumber = "无法识别模拟器编号，已阻断（绑定模式不放行直连）。";
inline constexpr std::string_view kReasonUnboundNumber = "模拟器编号 %s 没有绑定节点，已阻断（绑定模式不放行直连）。";  // number
inline constexpr std::string_view kReasonBound = "绑定模拟器编号 %s。";                                            // number
inline constexpr std::string_view kReasonNodeFull = "节点 %s 已达到每个节点窗口数上限，已阻断。";                   // node ID
inline constexpr std::string_view kReasonSequential = "按顺序分配节点。";
inline constexpr std::string_view kReasonNoNodeBlocked = "没有可用节点，严格阻断本地 IP。";
inline constexpr std::string_view kReasonNoNode = "没有可用节点。";

// Why a dropped item gives no process name (ProcessTarget::Error).
inline constexpr std::string_view kDropEmptyPath = "文件路径为空。";
inline constexpr std::string_view kDropNoShortcutResolver = "当前环境无法解析快捷方式，请直接拖入程序本体。";
inline constexpr std::string_view kDropShortcutFailedPrefix = "解析快捷方式失败：";  // + the resolver's error
inline constexpr std::string_view kDropShortcutEmpty = "快捷方式没有指向任何文件。";
inline constexpr std::string_view kDropShortcutToShortcut = "快捷方式指向的仍是快捷方式，请直接拖入程序本体。";
inline constexpr std::string_view kDropFolder = "拖入的是文件夹，请拖入程序本体或其快捷方式。";
inline constexpr std::string_view kDropNoBaseName = "无法从路径中识别进程名。";
inline constexpr std::string_view kDropNotExecutable = "不是可执行文件（%s），请拖入 .exe 程序或其快捷方式。";  // base name

}  // namespace talvex::core
