// The self-check's fixed texts: statuses, item names, the details of each outcome and the report's
// frame.
#pragma once

#include <string_view>

namespace talvex::selfcheck {

inline constexpr std::string_view kPass = "PASS";
inline constexpr std::string_view kWarn = "WARN";
inline constexpr std::string_view kFail = "FAIL";
inline constexpr std::string_view kInfo = "INFO";
inline constexpr std::string_view kSkip = "SKIP";

// The version line.
inline constexpr std::string_view kVersionItemName = "系统版本";
inline constexpr std::string_view kVersionFormat = "%s %d.%d.%d SP%d.%d";
inline constexpr std::string_view kVersionTooOld = "（低于 Win7 SP1）";
inline constexpr std::string_view kVersionQueryFailedPrefix = "RtlGetVersion 调用失败: ";  // + the error

// The architecture, WOW64 and elevation lines. The process architecture is the build's own: the
// 32-bit program is the one that ships, the 64-bit build is the one the tests run.
inline constexpr std::string_view kArchitectureItemName = "进程架构";
inline constexpr std::string_view kArchitecture32 = "386 (x86)";
inline constexpr std::string_view kArchitecture64 = "amd64 (x64)";
inline constexpr std::string_view kWow64ItemName = "WOW64";
inline constexpr std::string_view kWow64Format = "IsWow64Process=%v（true 表示运行在 64 位系统）";
inline constexpr std::string_view kElevationItemName = "管理员";
inline constexpr std::string_view kElevationFormat = "IsElevated=%v";

// The manifest line.
inline constexpr std::string_view kManifestItemName = "内嵌清单";
inline constexpr std::string_view kManifestMissing = "未找到 RT_MANIFEST 资源";
inline constexpr std::string_view kManifestComplete = "comctl32 v6 + requireAdministrator";
inline constexpr std::string_view kManifestNoAdministrator = "有 comctl32 v6，但未声明管理员";
inline constexpr std::string_view kManifestNoCommonControls = "有管理员声明，但未声明 comctl32 v6";
inline constexpr std::string_view kManifestNeither = "清单存在，但缺少 comctl32 v6 / 管理员声明";

// The visual-style and dependency lines.
inline constexpr std::string_view kThemeItemName = "视觉样式";
inline constexpr std::string_view kThemeFormat = "IsThemeActive=%v IsAppThemed=%v";
inline constexpr std::string_view kDependencyItemName = "外部依赖";
inline constexpr std::string_view kDependencyDetail =
    "仅系统 DLL（user32/gdi32/comctl32/ntdll/uxtheme）；未链接 WebView2/.NET/VC++";

// The TLS line.
inline constexpr std::string_view kTlsItemName = "TLS 1.2";
inline constexpr std::string_view kTlsUnreachablePrefix = "网络不可用或证书校验失败: ";  // + the GET's error
inline constexpr std::string_view kTlsNegotiatedPrefix = "协商版本: ";                 // + the version's name
inline constexpr std::string_view kTlsNotUsed = "响应未使用 TLS";
inline constexpr std::string_view kTlsUnknownVersionFormat = "0x%04x";

// The report.
inline constexpr std::string_view kReportTitleFormat = "TALVEX %s Win7 语义自检";  // the version text
inline constexpr std::string_view kReportTimePrefix = "时间: ";
inline constexpr std::string_view kReportResultFail = "结果: FAIL";
inline constexpr std::string_view kReportResultPass = "结果: PASS";
inline constexpr std::string_view kReportLineFormat = "[%s] %s: %s";
inline constexpr std::string_view kReportFileName = "selfcheck-report.txt";

}  // namespace talvex::selfcheck
