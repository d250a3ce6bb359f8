// The texts in which a repair step reports its outcome, one line each. Nothing here fails as a
// call: every outcome, good or bad, becomes a line of the summary.
#pragma once

#include <string_view>

namespace talvex::repair {

// A program step that could not start, exited with a code other than 0 or hung: %s is the
// program's file name ("netsh.exe"), %w the runner's error.
inline constexpr std::string_view kRunFailedFormat = "%s 执行失败: %w";
// The cause under kRunFailedFormat for a program ended at the limit; %d is the limit in seconds.
inline constexpr std::string_view kToolHungFormat = "超过 %d 秒未结束";
// The cause when the host has no runner at all.
inline constexpr std::string_view kNoRunner = "no tool runner";

// The registry step's three messages. The open failure is followed by the system's text.
inline constexpr std::string_view kIpv6OpenFailedPrefix = "写入 IPv6 注册表失败（需要管理员权限）：";
inline constexpr std::string_view kIpv6WriteFailedPrefix = "写入 IPv6 注册表失败：";
inline constexpr std::string_view kIpv6Disabled = "已关闭 IPv6（重启后生效）。";
// The cause when the host has no registry writer at all (read as a refused key).
inline constexpr std::string_view kNoRegistry = "no registry";

// One summary line: number, step name, outcome.
inline constexpr std::string_view kSummaryLineFormat = "%d. %s —— %s\n";
inline constexpr std::string_view kFailedPrefix = "失败：";
inline constexpr std::string_view kSucceeded = "成功";
// Ends an outcome cut at kSummaryOutcomeCap.
inline constexpr std::string_view kCutMark = "…";

}  // namespace talvex::repair
