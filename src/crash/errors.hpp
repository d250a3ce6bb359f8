// The fixed texts the crash reporter prints to standard error.
#pragma once

#include <string_view>

namespace talvex::crash {

// The crash log could not take the entry: site and failure value, followed by the stacks.
inline constexpr std::string_view kUnwrittenFormat = "panic in %s: %v\n";
// The entry was written, to the path actually used.
inline constexpr std::string_view kWrittenFormat = "崩溃日志已写入 %s\n";

}  // namespace talvex::crash
