// The plan, the run over a scripted runner and registry, and the summary.
#include "repair/repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "platform/errors.hpp"
#include "repair/scripted_host.hpp"
#include "winapi/errors.hpp"

namespace talvex::repair {
namespace {

using test::kIpconfig;
using test::kNetsh;
using test::ranWith;

using test::kFlushDns;
using test::kWinHttp;
using test::kWinsock;

// Builds the error a runner reports for a nonzero exit: the message, the kToolExitStatus tag and
// the code. Tests can then check both the summary wording and has(kToolExitStatus).
contracts::Error exitError(int code) {
  return contracts::Error("退出码 " + std::to_string(code), platform::kToolExitStatus, code);
}
// The start-failure message already embeds the cause's text, and the cause with code 2 is also
// attached, so the error carries a chain as well as a readable message.
contracts::Error startError(const std::string& program) {
  const contracts::Error cause("系统找不到指定的文件。", 0, 2);
  return contracts::Error("无法启动 " + program + ": " + cause.message(), cause, platform::kToolStartFailed);
}
// The runner's own timeout text is never shown. Run replaces it with a seconds count taken from
// the host's limit, as the timeout cases below show.
contracts::Error timeoutError() { return contracts::Error("运行超时（120000 毫秒），已结束", platform::kToolTimedOut); }

// ---- Plan ----

struct PlanCase {
  const char* name;
  std::string folder;
  std::string netsh;
  std::string ipconfig;
};

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

// Plan only joins the folder with the two tool names. A trailing backslash on the folder is not
// doubled, and blanks are kept. The fourth step is a registry step with no command and no
// arguments.
TEST_P(PlanTest, NamesTheFourStepsWithToolsFromTheFolder) {
  const std::vector<Step> plan = Plan(GetParam().folder);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].Name, "重置 Winsock 目录");
  EXPECT_EQ(plan[0].Command, GetParam().netsh);
  EXPECT_EQ(plan[0].Args, kWinsock);
  EXPECT_FALSE(plan[0].Registry);
  EXPECT_EQ(plan[1].Name, "重置 WinHTTP 代理");
  EXPECT_EQ(plan[1].Command, GetParam().netsh);
  EXPECT_EQ(plan[1].Args, kWinHttp);
  EXPECT_FALSE(plan[1].Registry);
  EXPECT_EQ(plan[2].Name, "刷新 DNS 缓存");
  EXPECT_EQ(plan[2].Command, GetParam().ipconfig);
  EXPECT_EQ(plan[2].Args, kFlushDns);
  EXPECT_FALSE(plan[2].Registry);
  EXPECT_EQ(plan[3].Name, "关闭 IPv6");
  EXPECT_EQ(plan[3].Command, "");
  EXPECT_TRUE(plan[3].Args.empty());
  EXPECT_TRUE(plan[3].Registry);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlanTest,
    ::testing::Values(
        PlanCase{"System32", "C:\\Windows\\System32", "C:\\Windows\\System32\\netsh.exe",
                 "C:\\Windows\\System32\\ipconfig.exe"},
        PlanCase{"SysnativeWithTrailingBackslash", "D:\\WINNT\\Sysnative\\", "D:\\WINNT\\Sysnative\\netsh.exe",
                 "D:\\WINNT\\Sysnative\\ipconfig.exe"},
        PlanCase{"TestFolderWithBlanks", "C:\\users\\me\\Temp\\tools 1", "C:\\users\\me\\Temp\\tools 1\\netsh.exe",
                 "C:\\users\\me\\Temp\\tools 1\\ipconfig.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Run and Summary together: scripted outcomes, the summary the user reads ----

struct RunCase {
  const char* name;
  // Each entry scripts netsh's answer for one argument list. An argument list left unscripted gets
  // the runner's default, which the silent-success case shows to be a success with no output.
  std::vector<std::pair<std::vector<std::string>, platform::ChildProcessResult>> netsh;
  // When unset, ipconfig gets that same default answer.
  std::optional<platform::ChildProcessResult> ipconfig;
  // The error the scripted registry write returns, or none for a write that succeeds.
  std::optional<contracts::Error> registry;
  std::string summary;
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, RunsEveryStepAndSummarisesEachOutcome) {
  test::ScriptedHost scripted;
  for (const auto& [arguments, answer] : GetParam().netsh) scripted.runner->Answer(kNetsh, arguments, answer);
  if (GetParam().ipconfig) scripted.runner->Answer(kIpconfig, kFlushDns, *GetParam().ipconfig);
  scripted.registryAnswer = GetParam().registry;

  const std::vector<Result> results = repair::Run(scripted.host());

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(Summary(results), GetParam().summary);
  // A failed step never stops the ones after it, and each program runs once, in plan order.
  const std::vector<test::ScriptedRun>& runs = scripted.runner->runs();
  // Three program runs plus one registry write make up the four results. The fixed order shows
  // that steps are neither reordered nor retried after a failure.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].program, kNetsh);
  EXPECT_EQ(runs[0].arguments, kWinsock);
  EXPECT_EQ(runs[1].program, kNetsh);
  EXPECT_EQ(runs[1].arguments, kWinHttp);
  EXPECT_EQ(runs[2].program, kIpconfig);
  EXPECT_EQ(runs[2].arguments, kFlushDns);
  // Each run gets the 120000 ms limit when the host leaves toolLimit at its default.
  for (const test::ScriptedRun& run : runs) EXPECT_EQ(run.limit, std::chrono::milliseconds(120000));
  // The write is attempted even in cases where it is scripted to fail, so exactly one write is
  // expected in every case.
  ASSERT_EQ(scripted.writes.size(), 1u);
  EXPECT_EQ(scripted.writes[0].key, "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters");
  EXPECT_EQ(scripted.writes[0].value, "DisabledComponents");
  EXPECT_EQ(scripted.writes[0].data, 255u);
  // The registry step is never an error, whatever it says.
  EXPECT_FALSE(results[3].Err.has_value());
}

// netsh's Winsock reset message without the line breaks the runner output wraps around it, so it
// appears in the summary as it stands.
const char kWinsockDone[] = "成功地重置 Winsock 目录。\r\n你必须重新启动计算机才能完成重置。";

// Outcome text is trimmed only at its ends, so inner CRLFs and indentation reach the summary. A
// failed run's output gives way to its error. A refused registry open gets the
// administrator-rights wording, a refused write does not, and neither carries the failed prefix
// that program steps use.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunTest,
    ::testing::Values(
        RunCase{"SilentSuccessReadsSucceeded", {}, std::nullopt, std::nullopt,
                "1. 重置 Winsock 目录 —— 成功\n"
                "2. 重置 WinHTTP 代理 —— 成功\n"
                "3. 刷新 DNS 缓存 —— 成功\n"
                "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。"},
        RunCase{"OutputWithoutSurroundingWhiteSpace",
                {{kWinsock, ranWith(std::string("\r\n") + kWinsockDone + "\r\n\r\n")},
                 {kWinHttp, ranWith("\r\n当前的 WinHTTP 代理服务器设置:\r\n\r\n    直接访问(没有代理服务器)。\r\n\r\n")}},
                ranWith("\r\nWindows IP 配置\r\n\r\n已成功刷新 DNS 解析缓存。\r\n"), std::nullopt,
                std::string("1. 重置 Winsock 目录 —— ") + kWinsockDone +
                    "\n"
                    "2. 重置 WinHTTP 代理 —— 当前的 WinHTTP 代理服务器设置:\r\n\r\n    直接访问(没有代理服务器)。\n"
                    "3. 刷新 DNS 缓存 —— Windows IP 配置\r\n\r\n已成功刷新 DNS 解析缓存。\n"
                    "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。"},
        RunCase{"FirstStepFailsTheRestStillRun",
                {{kWinsock, ranWith("请求的操作需要提升(作为管理员运行)。\r\n", 1, exitError(1))}}, std::nullopt,
                std::nullopt,
                "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: 退出码 1\n"
                "2. 重置 WinHTTP 代理 —— 成功\n"
                "3. 刷新 DNS 缓存 —— 成功\n"
                "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。"},
        RunCase{"EveryStepFailsAllFourLinesRemain",
                {{kWinsock, ranWith("", -1, startError(kNetsh))}, {kWinHttp, ranWith("", -1, startError(kNetsh))}},
                ranWith("", 1, exitError(1)), contracts::Error("拒绝访问。", winapi::kRegistryOpenFailedCode, 5),
                "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: 无法启动 C:\\Windows\\System32\\netsh.exe: "
                "系统找不到指定的文件。\n"
                "2. 重置 WinHTTP 代理 —— 失败：netsh.exe 执行失败: 无法启动 C:\\Windows\\System32\\netsh.exe: "
                "系统找不到指定的文件。\n"
                "3. 刷新 DNS 缓存 —— 失败：ipconfig.exe 执行失败: 退出码 1\n"
                "4. 关闭 IPv6 —— 写入 IPv6 注册表失败（需要管理员权限）：拒绝访问。"},
        RunCase{"HungToolEndedAtTheLimit", {{kWinHttp, ranWith("partial", -1, timeoutError())}}, std::nullopt,
                std::nullopt,
                "1. 重置 Winsock 目录 —— 成功\n"
                "2. 重置 WinHTTP 代理 —— 失败：netsh.exe 执行失败: 超过 120 秒未结束\n"
                "3. 刷新 DNS 缓存 —— 成功\n"
                "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。"},
        RunCase{"RefusedKeySpeaksOfRightsWithoutFailedPrefix", {}, std::nullopt,
                contracts::Error("拒绝访问。", winapi::kRegistryOpenFailedCode, 5),
                "1. 重置 Winsock 目录 —— 成功\n"
                "2. 重置 WinHTTP 代理 —— 成功\n"
                "3. 刷新 DNS 缓存 —— 成功\n"
                "4. 关闭 IPv6 —— 写入 IPv6 注册表失败（需要管理员权限）：拒绝访问。"},
        RunCase{"RefusedValueIsAFailedWrite", {}, std::nullopt,
                contracts::Error("无法完成操作。", winapi::kRegistryWriteFailedCode, 1021),
                "1. 重置 Winsock 目录 —— 成功\n"
                "2. 重置 WinHTTP 代理 —— 成功\n"
                "3. 刷新 DNS 缓存 —— 成功\n"
                "4. 关闭 IPv6 —— 写入 IPv6 注册表失败：无法完成操作。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Output is stored trimmed even when the step fails. The wrapped error keeps the runner's tag, so
// callers can still test has(kToolExitStatus) or has(kToolTimedOut) after the message has been
// rewritten.
TEST(Run, KeepsTheOutputOfAFailedProgramAndTheCauseChain) {
  test::ScriptedHost scripted;
  scripted.runner->Answer(kNetsh, kWinsock, ranWith("  拒绝访问。\r\n", 1, exitError(1)));
  scripted.runner->Answer(kNetsh, kWinHttp, ranWith("", -1, timeoutError()));
  const std::vector<Result> results = repair::Run(scripted.host());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].Name, "重置 Winsock 目录");
  EXPECT_EQ(results[0].Output, "拒绝访问。");
  ASSERT_TRUE(results[0].Err.has_value());
  EXPECT_EQ(results[0].Err->message(), "netsh.exe 执行失败: 退出码 1");
  EXPECT_TRUE(results[0].Err->has(platform::kToolExitStatus));
  ASSERT_TRUE(results[1].Err.has_value());
  EXPECT_TRUE(results[1].Err->has(platform::kToolTimedOut));
  EXPECT_FALSE(results[2].Err.has_value());
  EXPECT_EQ(results[3].Output, "已关闭 IPv6（重启后生效）。");
}

// A 2500 ms limit is shown as 3 seconds, not 2, and the same shortened limit is what the runner
// receives.
TEST(Run, TellsTheLimitInSecondsOfAShortenedLimit) {
  test::ScriptedHost scripted;
  scripted.runner->Answer(kIpconfig, kFlushDns,
                          ranWith("", -1, contracts::Error("运行超时（2500 毫秒），已结束", platform::kToolTimedOut)));
  Host host = scripted.host();
  host.toolLimit = std::chrono::milliseconds(2500);
  const std::vector<Result> results = repair::Run(host);
  ASSERT_TRUE(results[2].Err.has_value());
  EXPECT_EQ(results[2].Err->message(), "ipconfig.exe 执行失败: 超过 3 秒未结束");
  EXPECT_EQ(scripted.runner->runs()[2].limit, std::chrono::milliseconds(2500));
}

// A default Host has neither a runner nor a registry. Each program step still fails with its own
// message, and the registry step uses the administrator-rights wording.
TEST(Run, AHostWithoutRunnerOrRegistryStillGivesFourLines) {
  Host host;
  host.toolFolder = test::kToolFolder;
  EXPECT_EQ(Summary(repair::Run(host)),
            "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: no tool runner\n"
            "2. 重置 WinHTTP 代理 —— 失败：netsh.exe 执行失败: no tool runner\n"
            "3. 刷新 DNS 缓存 —— 失败：ipconfig.exe 执行失败: no tool runner\n"
            "4. 关闭 IPv6 —— 写入 IPv6 注册表失败（需要管理员权限）：no registry");
}

// An exception from the runner becomes that step's error. Later steps still run, and the call that
// threw is still counted among the three runs.
TEST(Run, ARunnerThatThrowsFailsOnlyItsStep) {
  test::ScriptedHost scripted;
  scripted.runner->Throw(kNetsh, kWinsock);
  const std::vector<Result> results = repair::Run(scripted.host());
  ASSERT_EQ(results.size(), 4u);
  ASSERT_TRUE(results[0].Err.has_value());
  EXPECT_EQ(results[0].Err->message(), "netsh.exe 执行失败: runner broke");
  EXPECT_FALSE(results[1].Err.has_value());
  EXPECT_EQ(scripted.runner->runs().size(), 3u);
}

// ---- Bad output: a hang, a mebibyte without line breaks, NUL bytes ----

TEST(Run, HugeOrNulOutputLeavesTheOtherStepsAndAReadableSummary) {
  // Three bad outputs at once: a timeout, over a mebibyte with no line breaks, and text mixed with
  // NUL bytes.
  test::ScriptedHost scripted;
  scripted.runner->Answer(kNetsh, kWinsock, ranWith("", -1, timeoutError()));
  std::string mebibyte;
  while (mebibyte.size() < (std::size_t{1} << 20)) mebibyte += "重置";
  scripted.runner->Answer(kNetsh, kWinHttp, ranWith(mebibyte));
  // Six bytes holding o, k and NULs, then 4096 more NULs. The expected line shows ok, so the NULs
  // are removed from the shown outcome rather than cutting it at the first NUL.
  scripted.runner->Answer(kIpconfig, kFlushDns, ranWith(std::string("o\0k\0\0\0", 6) + std::string(4096, '\0')));

  const std::vector<Result> results = repair::Run(scripted.host());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[1].Output, mebibyte);  // the result keeps it all; only the summary shortens it
  const std::string summary = Summary(results);

  // No NUL may reach the summary, and exactly three newlines means no outcome spilled onto extra
  // lines.
  EXPECT_EQ(summary.find('\0'), std::string::npos);
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3);
  // Bounds the whole summary: despite the mebibyte, the four lines together stay under four caps'
  // worth of bytes.
  EXPECT_LT(summary.size(), 4 * kSummaryOutcomeCap);
  const std::vector<std::string_view> lines = contracts::Split(summary, "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: 超过 120 秒未结束");
  const std::string second = std::string("2. 重置 WinHTTP 代理 —— ");
  ASSERT_EQ(lines[1].substr(0, second.size()), second);
  // Cut at a character, never inside one: the line is still valid UTF-8 and ends with the mark.
  const std::string_view shown = lines[1].substr(second.size());
  EXPECT_EQ(shown.substr(shown.size() - std::string_view("…").size()), "…");
  // The cut lands on the last character boundary at or below the cap. With three-byte characters
  // that is cap/3*3 bytes: if the cap were 1000, 999 bytes would stay, followed by the mark.
  EXPECT_EQ(shown.size(), kSummaryOutcomeCap / 3 * 3 + std::string_view("…").size());  // three bytes a character
  EXPECT_EQ(lines[2], "3. 刷新 DNS 缓存 —— ok");
  EXPECT_EQ(lines[3], "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。");
}

// ---- Summary on its own ----

struct SummaryCase {
  const char* name;
  std::vector<Result> results;
  std::string summary;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

// Numbering starts at 1 and keeps counting past 9. Lines are joined by single newlines with none
// after the last, and no results give an empty string.
TEST_P(SummaryTest, NumbersEachOutcome) { EXPECT_EQ(Summary(GetParam().results), GetParam().summary); }

// The cap counts bytes and includes its limit: exactly kSummaryOutcomeCap bytes stay whole, while
// one byte more is cut to the cap plus the mark. Trailing line ends are dropped, so "two\n\n"
// shows as two.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTest,
    ::testing::Values(
        SummaryCase{"NoResults", {}, ""},
        SummaryCase{"EmptyOutputReadsSucceeded", {Result{"a", "", std::nullopt}}, "1. a —— 成功"},
        SummaryCase{"ErrorWinsOverOutput",
                    {Result{"a", "some output", contracts::Error("x.exe 执行失败: 退出码 2")}},
                    "1. a —— 失败：x.exe 执行失败: 退出码 2"},
        SummaryCase{"TrailingLineEndsOfTheWholeTextGo",
                    {Result{"a", "one", std::nullopt}, Result{"b", "two\n\n", std::nullopt}}, "1. a —— one\n2. b —— two"},
        SummaryCase{"OutcomeAtTheCapIsWhole",
                    {Result{"a", std::string(kSummaryOutcomeCap, 'x'), std::nullopt}},
                    "1. a —— " + std::string(kSummaryOutcomeCap, 'x')},
        SummaryCase{"OutcomeOneByteOverTheCapIsCut",
                    {Result{"a", std::string(kSummaryOutcomeCap + 1, 'x'), std::nullopt}},
                    "1. a —— " + std::string(kSummaryOutcomeCap, 'x') + "…"},
        SummaryCase{"TenResultsCountOnToTen",
                    std::vector<Result>(10, Result{"s", "", std::nullopt}),
                    "1. s —— 成功\n2. s —— 成功\n3. s —— 成功\n4. s —— 成功\n5. s —— 成功\n"
                    "6. s —— 成功\n7. s —— 成功\n8. s —— 成功\n9. s —— 成功\n10. s —— 成功"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::repair
