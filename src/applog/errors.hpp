// The fixed texts of the application log: its own lines and the ways opening it in Explorer fails.
#pragma once

#include <string_view>

namespace talvex::applog {

// Logged under "app" by Startup, with the program's version.
inline constexpr std::string_view kStartupFormat = "---- 启动 %s ----";
// Logged under "app" by OpenLogs when the file did not exist yet; the line creates it.
inline constexpr std::string_view kCreatedByOpenLogsNote = "日志文件由「打开日志」创建";

// A path that could smuggle switches into Explorer's command line is never passed on.
inline constexpr std::string_view kUnsafeLogPathFormat = "日志路径含有不能交给资源管理器的字符: %q";
inline constexpr std::string_view kUnsafeExplorerPathFormat = "资源管理器路径含有不能使用的字符: %q";
// The system's Windows folder could not be found, so Explorer's full path is unknown.
inline constexpr std::string_view kNoWindowsFolderFormat = "找不到 Windows 文件夹: %s";
// Builds without Explorer (linux test builds).
inline constexpr std::string_view kNoExplorer = "此系统没有资源管理器";

}  // namespace talvex::applog
