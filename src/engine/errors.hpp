// The fixed texts of the control engine, one line each.
#pragma once

#include <string_view>

namespace talvex::engine {

// The scan's error when the process list cannot be taken; followed by the capture's error text.
inline constexpr std::string_view kCaptureFailedPrefix = "进程枚举失败：";
// The default capture outside Windows, which has no process snapshot to take.
inline constexpr std::string_view kCaptureWindowsOnly = "进程快照仅在 Windows 上可用";

}  // namespace talvex::engine
