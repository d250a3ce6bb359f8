// drvcheck::Run in a child process against the stand-in driver, deployed into a folder of the
// test's own (ProgramData and SystemRoot point there).
#include "drvcheck/drvcheck.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "nfapi/driver_files.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::drvcheck {
namespace {

std::filesystem::path besideTest(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

struct ChildCase {
  const char* name;
  const char* mode;
  const char* script;  // the stand-in's script
  int exitCode;
  std::string reportEnd;
};

class RunChildTest : public ::testing::TestWithParam<ChildCase> {};

TEST_P(RunChildTest, LeavesTheReportOfEveryStepReached) {
  const ChildCase& c = GetParam();
  if (platform::EnvironmentVariable(nfapi::kStandinDriverVariable).empty()) {
    GTEST_SKIP() << "TALVEX_TEST_STANDIN_DRIVER is not set: this build may not deploy its stand-in driver";
  }
  test::TempFolder root("drvcheck-run");
  // Both exist on every system; the report goes below the first, the driver file below the second.
  std::filesystem::create_directories(root.path() / "ProgramData");
  std::filesystem::create_directories(root.path() / "Windows" / "System32" / "drivers");
  test::WriteFile(root.File("script.txt"), c.script);
  const test::ScopedEnvironment programData("ProgramData", root.File("ProgramData"));
  const test::ScopedEnvironment script("TALVEX_NFAPI_STANDIN_SCRIPT", root.File("script.txt"));

  const platform::ChildProcessResult run = platform::SystemChildProcessRunner()->Run(
      test::Utf8Of(besideTest(L"drvcheck_run_child.exe")), {root.File("ProgramData"), c.mode, root.File("Windows")},
      std::chrono::seconds(60));

  EXPECT_EQ(static_cast<unsigned>(run.exitCode), static_cast<unsigned>(c.exitCode)) << run.output;
  const std::string report = test::ReadFile(root.File("ProgramData/TALVEX/drivercheck-report.txt"));
  EXPECT_EQ(report.rfind("TALVEX 数据面驱动自检\n", 0), 0u) << report;
  EXPECT_NE(report.find(std::string("[PASS] 进程架构: ") + (sizeof(void*) == 8 ? "amd64" : "386") + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("[PASS] 驱动落盘路径: " + root.File("Windows\\System32\\drivers\\netfilter2.sys") + "（"),
            std::string::npos)
      << report;
  const std::string& end = c.reportEnd;
  ASSERT_GE(report.size(), end.size()) << report;
  EXPECT_EQ(report.substr(report.size() - end.size()), end) << report;
  // The stand-in's driver file went where SystemRoot says, not through Sysnative.
  EXPECT_TRUE(std::filesystem::exists(root.path() / "Windows" / "System32" / "drivers" / "netfilter2.sys"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RunChildTest,
    ::testing::Values(ChildCase{"Full", "full", "", 0, "[PASS] 收尾: 驱动自检流程结束\n" + std::string(60, '-') + "\n结果: PASS\n"},
                      // The report survives the crash it is there to show.
                      ChildCase{"CrashInFree", "FULL", "nf_free crash\n", static_cast<int>(EXCEPTION_ACCESS_VIOLATION),
                                "[PASS] 准备释放: 即将调用 nf_free\n"},
                      ChildCase{"RulesRefused", "rulesonly", "nf_setRulesEx -2 87\n", 1,
                                "[PASS] 收尾: 驱动自检流程结束\n" + std::string(60, '-') + "\n结果: FAIL\n"}),
    [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::drvcheck
