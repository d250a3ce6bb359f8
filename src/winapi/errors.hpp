// The fixed texts with which the Windows layer fails, and the codes callers branch on. One line
// each, so every way this package can fail is visible here.
#pragma once

#include <string_view>

#include "contracts/error.hpp"

namespace talvex::winapi {

// Codes carried by Error::code(); the window start-up tells "another instance runs" from any other
// failure of the single-instance lock by this code.
inline constexpr int kAnotherInstanceCode = 2101;
// SetRegistryDword: the key did not open for setting values / the value was not set. Network
// repair words the two differently (only the first is a missing right).
inline constexpr int kRegistryOpenFailedCode = 2102;
inline constexpr int kRegistryWriteFailedCode = 2103;

// The single-instance mutex already exists in this logon session.
inline constexpr std::string_view kAnotherInstance = "已有另一个实例正在运行";

// The process list: wraps the system's error.
inline constexpr std::string_view kSnapshotFailedFormat = "创建进程快照失败: %w";

// Opening a link with the shell; the number is the shell's result (32 or less).
inline constexpr std::string_view kEmptyLink = "链接为空";
inline constexpr std::string_view kOpenLinkFailedFormat = "无法打开链接（错误码 %d）";

// Shortcut resolution. "%s" is the COM result as 0x%08X; "%w" wraps the conversion's error.
inline constexpr std::string_view kEmptyShortcutPath = "快捷方式路径为空";
inline constexpr std::string_view kComInitFailedFormat = "初始化 COM 失败：%s";
inline constexpr std::string_view kShellLinkCreateFailedFormat = "创建快捷方式解析对象失败：%s";
inline constexpr std::string_view kPersistFileFailedFormat = "获取快捷方式读取接口失败：%s";
inline constexpr std::string_view kBadShortcutPathFormat = "快捷方式路径非法：%w";
inline constexpr std::string_view kShortcutLoadFailedFormat = "读取快捷方式失败：%s";
inline constexpr std::string_view kShortcutPathFailedFormat = "解析快捷方式目标失败：%s";
inline constexpr std::string_view kShortcutWithoutTarget = "快捷方式没有指向任何文件";
// The cause under kBadShortcutPathFormat: UTF-16 paths end at the first NUL, so a path holding one
// would name another file than the caller meant.
inline constexpr std::string_view kPathHoldsNul = "路径含有 NUL 字符";

// The error AcquireSingleInstance returns when another instance holds the lock.
inline contracts::Error ErrAnotherInstance() { return contracts::Error(std::string(kAnotherInstance), kAnotherInstanceCode); }

}  // namespace talvex::winapi
