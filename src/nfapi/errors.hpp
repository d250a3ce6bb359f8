// Every way the packet-filter driver package fails, one line each, with the codes callers branch on.
#pragma once

#include <string_view>

namespace talvex::nfapi {

// Codes carried by the errors below where a caller has to tell them apart.
inline constexpr int kCodeRebootRequired = 1021;   // registration done, Windows wants a reboot
inline constexpr int kCodeMissingExport = 1022;    // the API DLL lacks an nf_ function
inline constexpr int kCodeNotElevated = 1023;      // the program lacks administrator rights
inline constexpr int kCodeUnsupportedSystem = 1024;
inline constexpr int kCodeNotFound = 1025;         // a file that was looked for does not exist
inline constexpr int kCodeNoVendorDriverFiles = 1026;  // a build with placeholders may not touch the host

// Loading and deployment.
// A build without the vendor's files (the status page's health line shows this too).
inline constexpr std::string_view kNoVendorDriverFiles =
    "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）";
inline constexpr std::string_view kNeedsElevation =
    "加载 NetFilter 驱动需要管理员权限，请右键“以管理员身份运行”TALVEX 后重试";
inline constexpr std::string_view kAssetMissingFormat = "内置资产缺失 %s：%w";
inline constexpr std::string_view kNoProgramData = "无法确定 ProgramData 目录";
inline constexpr std::string_view kCreateRuntimeDirFormat = "创建运行时目录失败：%w";
inline constexpr std::string_view kWriteRuntimeFileFormat = "释放 %s 失败：%w";
inline constexpr std::string_view kMissingExportFormat = "nfapi.dll 缺少导出 %s：%w";
inline constexpr std::string_view kForcedDriverFormat = "TALVEX_FORCE_DRIVER=%s 不可用：%w";
inline constexpr std::string_view kOsVersionFormat = "读取系统版本失败：%w";
inline constexpr std::string_view kNoSystemRoot = "SystemRoot 环境变量为空";
inline constexpr std::string_view kCheckDriverFormat = "检查系统驱动失败：%w";
inline constexpr std::string_view kDeployDriverFormat = "部署 %s（%s）失败，需要管理员权限：%w";
inline constexpr std::string_view kEnableDriverFormat = "启用 %s（%s）失败，文件可能正被占用，请重启电脑后重试：%w";
inline constexpr std::string_view kUnsupportedSystemFormat =
    "当前系统版本 NT %d.%d 不在 NetFilter 驱动支持范围（需 Win7 SP1 及以上）";
// The loaded DLL is not the one whose content was checked (another writer got in between).
inline constexpr std::string_view kRuntimeFileChanged = "文件内容与内置副本不一致";
// Only the Windows builds can drive the packet filter.
inline constexpr std::string_view kWindowsOnly = "NetFilter 驱动仅在 Windows 上可用";

// Registration: the advice texts, first match wins.
inline constexpr std::string_view kRebootRequired = "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用";
inline constexpr std::string_view kImageHashRejected =
    "NetFilter 驱动签名被系统拒绝加载 (ERROR_INVALID_IMAGE_HASH)。当前系统很可能已开启内核隔离(HVCI/内存完整性)或 "
    "Secure Boot，而本驱动为旧版签名；请改用兼容 HVCI 的驱动版本，或临时关闭“Windows 安全中心 → 设备安全性 → "
    "内核隔离”中的内存完整性后重试";
inline constexpr std::string_view kRegisterAccessDeniedFormat =
    "NetFilter 驱动注册或启动失败（权限不足）：请以管理员身份运行（NF=%d）";
inline constexpr std::string_view kPendingDeletionFormat =
    "NetFilter 服务处于“待删除”状态，请重启电脑后重新启动 TALVEX（NF=%d）";
inline constexpr std::string_view kRegisterFailedFormat = "NetFilter 驱动注册或启动失败，NF=%d，Win32=%v";

// Attachment and rules.
inline constexpr std::string_view kNoHandlerTable = "回调表为空";
inline constexpr std::string_view kInitFailedFormat = "NetFilter 驱动初始化失败，NF=%d，Win32=%v";
inline constexpr std::string_view kRuleLengthFormat = "规则长度 %d 不是 %d 的整数倍";
inline constexpr std::string_view kSetRulesFailedFormat = "同步 NetFilter 规则失败，NF=%d，Win32=%v";
// All entry points of the pool are bound (the number of entry points, then).
inline constexpr std::string_view kCallbacksExhaustedFormat = "事件回调入口已用尽（最多 %d 个）";
inline constexpr std::string_view kUnregisterFailedFormat = "卸载 NetFilter 服务失败，NF=%d，Win32=%v";

}  // namespace talvex::nfapi
