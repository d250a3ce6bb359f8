// The window shell's fixed texts and sizes, and the few texts it puts together. Portable.
#pragma once

#include <string>
#include <string_view>

namespace talvex::ui {

// The program's name: the toolkit's application, the window's title, the single-instance lock and
// the title of every message box of the shell.
inline constexpr std::string_view kAppName = "TALVEX";
// The main window's class: the toolkit's "<product>_Window".
inline constexpr std::string_view kMainWindowClass = "TALVEX_Window";

inline constexpr std::string_view kStateFailedPrefix = "读取本地配置失败: ";
inline constexpr std::string_view kWindowFailedPrefix = "创建主窗口失败: ";
inline constexpr std::string_view kLayoutFailedPrefix = "主布局创建失败: ";

inline constexpr std::string_view kExitConfirmText = "确定退出 TALVEX？退出后所有代理将停止，代理规则会被清理。";
inline constexpr std::string_view kExitConfirmProcessesFormat =
    "确定退出 TALVEX？退出后将结束 %d 个正在代理的进程，并停止代理、清理规则。";

// The sidebar, in its order.
inline constexpr std::string_view kNavTexts[] = {"运行状态", "节点管理", "程序设置", "关于软件"};
inline constexpr std::string_view kSiteLinkText = "官网";
inline constexpr std::string_view kShopLinkText = "购买节点";
inline constexpr std::string_view kExitLinkText = "退出软件";
inline constexpr int kPageCount = 4;

// Sizes in 96-DPI units unless named pixels.
inline constexpr int kSidebarWidth = 180;
inline constexpr int kNavWidth = 162;
inline constexpr int kNavHeight = 44;
inline constexpr int kLinkHeight = 34;
inline constexpr int kMinimumWidthUnits = 1120;
inline constexpr int kMinimumHeightUnits = 720;
inline constexpr int kMinimumClientWidthPixels = 1226;
inline constexpr int kMinimumClientHeightPixels = 691;

// The exit guard's question for `processes` proxied processes.
std::string exitConfirmText(int processes);

// The maker's site and the shop's page, from the build's hosts.
std::string siteAddress();
std::string shopAddress();

}  // namespace talvex::ui
