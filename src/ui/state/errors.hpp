// The fixed texts and codes of the application state, one line each.
#pragma once

#include <string_view>

namespace talvex::ui {

inline constexpr int kCodeInvalidMode = 5121;  // SetMode outside 0..3
inline constexpr int kCodeNoSelection = 5122;  // StartTest with no IDs
inline constexpr int kCodeJobRunning = 5123;   // StartTest while a job runs
inline constexpr int kCodeNodesGone = 5124;    // StartTest whose IDs match no node

inline constexpr std::string_view kInvalidMode = "无效的代理模式: %d";
inline constexpr std::string_view kNoSelection = "请先选择节点。";
inline constexpr std::string_view kJobRunning = "已有节点任务正在执行，请等待完成或先取消。";
inline constexpr std::string_view kNodesGone = "所选节点不存在，可能已被删除。";
// Followed by the number of nodes and kTestStartedSuffix.
inline constexpr std::string_view kTestStartedPrefix = "已开始后台检测 ";
inline constexpr std::string_view kTestStartedSuffix = " 个节点";

// The Run value that starts the window program with Windows.
inline constexpr std::string_view kAutoStartValueName = "TALVEX";

}  // namespace talvex::ui
