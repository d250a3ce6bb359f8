// The entry point's fixed texts: the options' usage lines, the parser's messages, the notice line
// logged at every start and the line of a failure on the window thread.
#pragma once

#include <string_view>

namespace talvex::entry {

// The options, as typed after a leading "-" or "--".
inline constexpr std::string_view kOptionSelfcheck = "selfcheck";
inline constexpr std::string_view kOptionDrivercheck = "drivercheck";
inline constexpr std::string_view kOptionDrvmode = "drvmode";

inline constexpr std::string_view kUsageSelfcheck = "执行 Win7 语义自检并退出";
inline constexpr std::string_view kUsageDrivercheck = "执行数据面驱动自检并退出（需管理员）";
inline constexpr std::string_view kUsageDrvmode = "驱动自检模式：full/registeronly/rulesonly/initonlyfree";
inline constexpr std::string_view kDefaultDrvmode = "full";

// The usage text, in the standard option parser's layout.
inline constexpr std::string_view kUsageHeaderFormat = "Usage of %s:\n";  // the program's name
inline constexpr std::string_view kUsageDefaultFormat = " (default %q)";

// The parser's messages, each followed by the usage text.
inline constexpr std::string_view kUndefinedOptionFormat = "flag provided but not defined: -%s";
inline constexpr std::string_view kBadSyntaxFormat = "bad flag syntax: %s";
inline constexpr std::string_view kMissingValueFormat = "flag needs an argument: -%s";
inline constexpr std::string_view kBadBooleanFormat = "invalid boolean value %q for -%s: parse error";

// Exit codes of the process beside the self-checks' own.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWindowFailure = 3;

// Logged under "legal" at every start; nothing reads it back.
inline constexpr std::string_view kLegalCategory = "legal";
inline constexpr std::string_view kLegalNotice =
    "TALVEX 仅可用于您拥有或经授权管理的设备与网络，使用者须遵守所在地法律法规，不得用于违法用途。";

// A failure that unwound out of the window program; filled with the crash log's path.
inline constexpr std::string_view kWindowFailureFormat = "程序异常退出，崩溃日志：%s\n";

}  // namespace talvex::entry
