/*
 * Drives check() once per mode and failure case with scripted Facts and a loader that hands out a
 * FakeDriver, then compares the written report line by line with the expected lines. Each
 * CheckCase carries the mode, a Script of what the system and driver do, the lines after the
 * header, the exit code, and the frees, unregisters and rule calls the fake should have seen. The
 * expectations are built by joining shared fragments in the order the check writes them, so each
 * case reads as the path the check took through its steps.
 */
#include "drvcheck/detail/check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nfapi/fake_driver.hpp"

namespace talvex::drvcheck::detail {
namespace {

// Each build reports its own width.
const std::string kArch = sizeof(void*) == 8 ? "amd64" : "386";
// Sixty dashes: the third header line and the closing block both use this separator.
const std::string kRule(60, '-');

// What the system and the driver do in one case; the defaults are a clean run.
struct Script {
  // A failing version only fails its own line; the check still goes on to the rights and the
  // driver.
  bool versionFails = false;
  bool kernel64 = true;
  bool elevated = true;
  bool loadFails = false;
  // Read by the first service query, made right after the load; runningAfterUnregister answers
  // every later query.
  bool runningAfterLoad = true;
  bool setFails = false;
  bool clearFails = false;
  bool unregisterFails = false;
  bool runningAfterUnregister = false;
};

struct CheckCase {
  const char* name;
  const char* mode;
  Script script;
  // The lines after the three header lines, without their LF.
  std::vector<std::string> lines;
  // 0 when every line passed, 1 as soon as any line failed, as the cases below show.
  int exitCode;
  // These three are checked only when a driver was loaded; ruleCalls is the number of rule blocks
  // the fake received.
  int frees;
  int unregisters;
  std::size_t ruleCalls;
};

// Keeps each line exactly as written, trailing LF included, so the test can check that ending
// before stripping it.
class LinesWriter final : public ReportWriter {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Concatenates the parts in order, so that inline literal blocks can sit between the named
// fragments.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A 10.0 system, this build's width and a 64-bit kernel; VersionFailsOn32BitKernel writes its own
// three lines instead.
const std::vector<std::string> kFacts = {
    "[PASS] 系统版本: 10.0",
    "[PASS] 进程架构: " + kArch,
    "[PASS] 内核位数: 64 位（驱动位数跟随内核，与进程位数无关）",
};
// The lines from the rights check through the service state after a successful load; registeronly
// passes the not-running state and its line still passes.
std::vector<std::string> loaded(const std::string& mode, const char* service = "运行中") {
  return {
      "[PASS] 管理员权限: 是",
      "[PASS] 自检模式: " + mode,
      "[PASS] 回调表: 16 项空回调已构造完成",
      "[PASS] 驱动装载: netfilter2 已注册并初始化（使用 nfapi_x86.dll）",
      "[PASS] DLL 路径: fake",
      "[PASS] 驱动落盘路径: C:\\Windows\\System32\\drivers\\netfilter2.sys（WOW64 下经 Sysnative 写入真实 System32）",
      std::string("[PASS] 服务状态: ") + service,
  };
}
// Set, then clear: the failure cases keep one of these two lines and replace the other.
const std::vector<std::string> kRules = {
    "[PASS] 下发规则: TCP 建连指示规则已生效（603 字节）",
    "[PASS] 清空规则: 规则已清空，不会残留断网风险",
};
const std::vector<std::string> kClean = {"[PASS] 清理前确认: 规则已清空，服务仍保持运行（与正常退出顺序一致）"};
// Full mode skips the free step after the rules are confirmed clear; kFree is what initonlyfree
// and an unknown mode write instead.
const std::vector<std::string> kSkipFree = {
    "[PASS] 释放驱动: 跳过 nf_free：32 位 nfapi 的 nf_free 实测崩溃（0xC0000005），规则已清空，进程退出时由驱动回收客户端句柄"};
const std::vector<std::string> kFree = {"[PASS] 准备释放: 即将调用 nf_free", "[PASS] 释放驱动: nf_free 已调用"};
// The two endings differ only in the result line.
const std::vector<std::string> kEndPass = {"[PASS] 收尾: 驱动自检流程结束", kRule, "结果: PASS"};
const std::vector<std::string> kEndFail = {"[PASS] 收尾: 驱动自检流程结束", kRule, "结果: FAIL"};
const std::vector<std::string> kUnregisterStart = {"[PASS] 准备卸载: 即将调用 nf_unRegisterDriver"};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, WritesTheModesStepsAndExitCode) {
  const CheckCase& c = GetParam();
  const Script& s = c.script;
  nfapi::FakeDriver* driver = nullptr;
  int serviceQueries = 0;
  int loads = 0;
  Facts facts;
  facts.osVersion = [&]() -> contracts::Result<nfapi::OsVersion> {
    if (s.versionFails) return contracts::Error("RtlGetVersion: 拒绝访问。");
    return nfapi::OsVersion{10, 0};
  };
  facts.kernelIs64 = [&] { return s.kernel64; };
  facts.isElevated = [&] { return s.elevated; };
  // Counts the queries, so the first answers for the state after load and any later one for the
  // state after unregister: in Unregister the first returns true and the second false.
  facts.serviceRunning = [&] { return ++serviceQueries == 1 ? s.runningAfterLoad : s.runningAfterUnregister; };
  facts.driverServicePath = [] { return std::string("C:\\Windows\\System32\\drivers\\netfilter2.sys"); };
  // 2024-05-01 08:30:05 UTC.
  facts.now = [] { return contracts::Time{1714552205LL * 1'000'000'000, 0}; };
  // Counts each load and requires a handler table; on success it keeps a raw pointer, so the test
  // can compare it with outcome.driver and read the fake's counters afterwards.
  const DriverLoader load = [&](const nfapi::HandlerTable* table) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
    ++loads;
    EXPECT_NE(table, nullptr);
    if (s.loadFails) return contracts::Error("NetFilter 驱动初始化失败，NF=-1，Win32=拒绝访问。");
    auto fake = std::make_unique<nfapi::FakeDriver>();
    if (s.setFails) fake->ruleResults.push_back(contracts::Error("同步 NetFilter 规则失败，NF=-2，Win32=参数错误。"));
    // The resize leaves one entry for the first rule call, so the pushed error lands on the second
    // call, the one that clears.
    if (s.clearFails) {
      fake->ruleResults.resize(1);
      fake->ruleResults.push_back(contracts::Error("同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。"));
    }
    if (s.unregisterFails) fake->unregistration = contracts::Error("卸载 NetFilter 服务失败，NF=-4，Win32=拒绝访问。");
    driver = fake.get();
    return std::unique_ptr<nfapi::Driver>(std::move(fake));
  };
  LinesWriter report;

  const Outcome outcome = check(facts, load, report, c.mode);

  // The three header lines: the title, the time formatted from facts.now, and the rule.
  std::vector<std::string> expected = {"TALVEX 数据面驱动自检", "时间: 2024-05-01 08:30:05", kRule};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  std::vector<std::string> written;
  for (const std::string& line : report.lines) {
    // Every line must end in LF; only the text before it is compared.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    written.push_back(line.substr(0, line.size() - 1));
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  // Only the missing rights stop the check before the load: a failed version and a 32-bit kernel
  // still reach it, as VersionFailsOn32BitKernel shows.
  const bool reachesLoad = s.elevated;
  EXPECT_EQ(loads, reachesLoad ? 1 : 0);
  // The outcome hands back the very driver the loader made, so the caller owns it after the check.
  ASSERT_EQ(driver != nullptr, reachesLoad && !s.loadFails);
  EXPECT_EQ(outcome.driver.get(), driver);
  if (driver == nullptr) return;
  EXPECT_EQ(driver->freeCalls, c.frees);
  EXPECT_EQ(driver->unregisterCalls, c.unregisters);
  ASSERT_EQ(driver->ruleBlocks.size(), c.ruleCalls);
  if (c.ruleCalls == 2) {
    // When both rule calls ran, the first block is 603 bytes and the second is empty.
    EXPECT_EQ(driver->ruleBlocks[0].size(), 603u);  // the catch-all rule
    EXPECT_TRUE(driver->ruleBlocks[1].empty());     // then none
  }
}

// Each case's name becomes its test name; the empty mode runs as full, and "FULL" is not matched
// to full, so it takes the unknown-mode path.
INSTANTIATE_TEST_SUITE_P(
    Modes, CheckTest,
    ::testing::Values(
        CheckCase{"Full", "full", {}, join({kFacts, loaded("full"), kRules, kClean, kSkipFree, kEndPass}), 0, 0, 0, 2},
        CheckCase{"EmptyIsFull", "", {}, join({kFacts, loaded("full"), kRules, kClean, kSkipFree, kEndPass}), 0, 0, 0, 2},
        CheckCase{"RegisterOnly", "registeronly", {.runningAfterLoad = false},
                  join({kFacts, loaded("registeronly", "未运行"), kEndPass}), 0, 0, 0, 0},
        CheckCase{"RulesOnly", "rulesonly", {}, join({kFacts, loaded("rulesonly"), kRules, kEndPass}), 0, 0, 0, 2},
        CheckCase{"InitOnlyFree", "initonlyfree", {}, join({kFacts, loaded("initonlyfree"), kClean, kFree, kEndPass}),
                  0, 1, 0, 0},
        // Compared exactly: a misspelt mode sets and clears the rules and frees.
        CheckCase{"UnknownModeSetsRulesAndFrees", "FULL", {},
                  join({kFacts, loaded("FULL"), kRules, kClean, kFree, kEndPass}), 0, 1, 0, 2},
        CheckCase{"Unregister", "unregister", {},
                  join({kFacts, loaded("unregister"), kRules, kUnregisterStart,
                        {"[PASS] 卸载服务: nf_unRegisterDriver 已调用", "[PASS] 卸载后服务状态: 已停止 / 已删除"},
                        kEndPass}),
                  0, 0, 1, 2},
        CheckCase{"UnregisterServiceStillRunning", "unregister", {.runningAfterUnregister = true},
                  join({kFacts, loaded("unregister"), kRules, kUnregisterStart,
                        {"[PASS] 卸载服务: nf_unRegisterDriver 已调用", "[FAIL] 卸载后服务状态: 仍在运行（卸载未彻底）"},
                        kEndFail}),
                  1, 0, 1, 2},
        CheckCase{"UnregisterFails", "unregister", {.unregisterFails = true},
                  join({kFacts, loaded("unregister"), kRules, kUnregisterStart,
                        {"[FAIL] 卸载服务: 卸载 NetFilter 服务失败，NF=-4，Win32=拒绝访问。",
                         "[PASS] 卸载后服务状态: 已停止 / 已删除"},
                        kEndFail}),
                  1, 0, 1, 2},
        // No closing lines: the check stops at the missing rights, before the driver.
        CheckCase{"NoRights", "full", {.elevated = false},
                  join({kFacts, {"[FAIL] 管理员权限: 否：请右键“以管理员身份运行”，或从管理员命令行执行"}}), 1, 0, 0, 0},
        CheckCase{"LoadFails", "full", {.loadFails = true},
                  join({kFacts,
                        {"[PASS] 管理员权限: 是", "[PASS] 自检模式: full", "[PASS] 回调表: 16 项空回调已构造完成",
                         "[FAIL] 驱动装载: NetFilter 驱动初始化失败，NF=-1，Win32=拒绝访问。"}}),
                  1, 0, 0, 0},
        // The rules are cleared even after a failed install.
        CheckCase{"SetRulesFails", "full", {.setFails = true},
                  join({kFacts, loaded("full"),
                        {"[FAIL] 下发规则: 同步 NetFilter 规则失败，NF=-2，Win32=参数错误。", kRules[1]}, kClean,
                        kSkipFree, kEndFail}),
                  1, 0, 0, 2},
        // A failed clearing is not confirmed as clean.
        CheckCase{"ClearFails", "full", {.clearFails = true},
                  join({kFacts, loaded("full"),
                        {kRules[0], "[FAIL] 清空规则: 同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。",
                         "[FAIL] 清理前确认: 规则未清空：同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。"},
                        kSkipFree, kEndFail}),
                  1, 0, 0, 2},
        CheckCase{"ClearFailsBeforeFree", "FULL", {.clearFails = true},
                  join({kFacts, loaded("FULL"),
                        {kRules[0], "[FAIL] 清空规则: 同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。",
                         "[FAIL] 清理前确认: 规则未清空：同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。"},
                        kFree, kEndFail}),
                  1, 1, 0, 2},
        CheckCase{"ClearFailsRulesOnly", "rulesonly", {.clearFails = true},
                  join({kFacts, loaded("rulesonly"),
                        {kRules[0], "[FAIL] 清空规则: 同步 NetFilter 规则失败，NF=-3，Win32=设备未就绪。"}, kEndFail}),
                  1, 0, 0, 2},
        // A version that cannot be read fails its line and the check goes on.
        CheckCase{"VersionFailsOn32BitKernel", "registeronly", {.versionFails = true, .kernel64 = false},
                  join({{"[FAIL] 系统版本: RtlGetVersion: 拒绝访问。", "[PASS] 进程架构: " + kArch,
                         "[PASS] 内核位数: 32 位（驱动位数跟随内核，与进程位数无关）"},
                        loaded("registeronly"), kEndFail}),
                  1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::drvcheck::detail
