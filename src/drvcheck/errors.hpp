// The driver self-check's fixed texts: the report's frame, each step's name and its details.
#pragma once

#include <cstddef>
#include <string_view>

namespace talvex::drvcheck {

// Each constant is inline constexpr, so every file that includes this header shares one
// definition. Each view spans a string literal, and the literal's terminating zero follows its
// last character, so data() can be passed to C-style formatting.
inline constexpr std::string_view kPass = "PASS";
inline constexpr std::string_view kFail = "FAIL";

// The report's frame.
inline constexpr std::string_view kTitle = "TALVEX 数据面驱动自检";
inline constexpr std::string_view kTimePrefix = "时间: ";
// A printf-style format taking three string arguments. Each %s has no precision, so each argument
// is printed up to its terminating zero and must be a zero-terminated string.
inline constexpr std::string_view kLineFormat = "[%s] %s: %s";
inline constexpr std::string_view kResultPrefix = "结果: ";
// This is a count, not a text. The texts here hold non-ASCII characters, so their size() counts
// code units, and that need not match a width measured in characters.
inline constexpr std::size_t kRuleWidth = 60;
inline constexpr std::string_view kReportFolder = "TALVEX";
inline constexpr std::string_view kReportFile = "drivercheck-report.txt";

// Modes (compared exactly; an empty mode is "full").
inline constexpr std::string_view kModeFull = "full";
inline constexpr std::string_view kModeRegisterOnly = "registeronly";
inline constexpr std::string_view kModeRulesOnly = "rulesonly";
inline constexpr std::string_view kModeInitOnlyFree = "initonlyfree";
// Because modes are compared exactly, "Full" or "full " matches none of these constants.
inline constexpr std::string_view kModeUnregister = "unregister";

// Steps, in the order they run, each with its details.
inline constexpr std::string_view kStepVersion = "系统版本";
// A printf-style format taking two int arguments joined by a dot: 10 and 0 give "10.0".
inline constexpr std::string_view kVersionFormat = "%d.%d";
// Outside Windows, where no version query exists.
inline constexpr std::string_view kNoVersionHere = "仅 Windows 可查询系统版本";
inline constexpr std::string_view kStepArch = "进程架构";
inline constexpr std::string_view kArch32 = "386";
inline constexpr std::string_view kArch64 = "amd64";
inline constexpr std::string_view kStepKernel = "内核位数";
// A printf-style format taking one int argument.
inline constexpr std::string_view kKernelFormat = "%d 位（驱动位数跟随内核，与进程位数无关）";
// Outside Windows the elevation fact is geteuid() == 0, so only an effective user ID of 0 counts
// as elevated there.
inline constexpr std::string_view kStepAdmin = "管理员权限";
inline constexpr std::string_view kAdminYes = "是";
inline constexpr std::string_view kAdminNo = "否：请右键“以管理员身份运行”，或从管理员命令行执行";
inline constexpr std::string_view kStepMode = "自检模式";
inline constexpr std::string_view kStepTable = "回调表";
inline constexpr std::string_view kTableBuilt = "16 项空回调已构造完成";
inline constexpr std::string_view kStepLoad = "驱动装载";
// A printf-style format taking one zero-terminated string argument.
inline constexpr std::string_view kLoadedFormat = "netfilter2 已注册并初始化（使用 %s）";
inline constexpr std::string_view kDllName = "nfapi_x86.dll";
inline constexpr std::string_view kStepDllPath = "DLL 路径";
inline constexpr std::string_view kStepDriverPath = "驱动落盘路径";
// Outside Windows the WOW64 fact always returns false, so the case this note describes never comes
// up there.
inline constexpr std::string_view kDriverPathNote = "（WOW64 下经 Sysnative 写入真实 System32）";
inline constexpr std::string_view kStepService = "服务状态";
inline constexpr std::string_view kServiceRunning = "运行中";
inline constexpr std::string_view kServiceStopped = "未运行";
inline constexpr std::string_view kStepSetRules = "下发规则";
// A printf-style format taking one int argument, a byte count.
inline constexpr std::string_view kRulesSetFormat = "TCP 建连指示规则已生效（%d 字节）";
inline constexpr std::string_view kStepClearRules = "清空规则";
inline constexpr std::string_view kRulesCleared = "规则已清空，不会残留断网风险";
inline constexpr std::string_view kStepBeforeFree = "清理前确认";
inline constexpr std::string_view kBeforeFreeClean = "规则已清空，服务仍保持运行（与正常退出顺序一致）";
inline constexpr std::string_view kBeforeFreeDirtyPrefix = "规则未清空：";  // + the clearing's error
inline constexpr std::string_view kStepFree = "释放驱动";
inline constexpr std::string_view kFreeSkipped =
    "跳过 nf_free：32 位 nfapi 的 nf_free 实测崩溃（0xC0000005），规则已清空，进程退出时由驱动回收客户端句柄";
inline constexpr std::string_view kFreeCalled = "nf_free 已调用";
inline constexpr std::string_view kStepPrepareFree = "准备释放";
inline constexpr std::string_view kPrepareFree = "即将调用 nf_free";
inline constexpr std::string_view kStepPrepareUnregister = "准备卸载";
inline constexpr std::string_view kPrepareUnregister = "即将调用 nf_unRegisterDriver";
inline constexpr std::string_view kStepUnregister = "卸载服务";
inline constexpr std::string_view kUnregisterCalled = "nf_unRegisterDriver 已调用";
inline constexpr std::string_view kStepAfterUnregister = "卸载后服务状态";
inline constexpr std::string_view kStillRunning = "仍在运行（卸载未彻底）";
inline constexpr std::string_view kRemoved = "已停止 / 已删除";
inline constexpr std::string_view kStepEnd = "收尾";
inline constexpr std::string_view kEnded = "驱动自检流程结束";

}  // namespace talvex::drvcheck
