// TALVEX.exe itself under the system (Wine in the win64 build): each case runs a copy of the program
// from a folder of its own, with ProgramData, LOCALAPPDATA and TEMP pointing into that folder, and
// reads what it printed on standard error, its exit code, the application log and the report.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/win/program_folder.hpp"
#include "nfapi/driver_files.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "support/free_port.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::entry {
namespace {

// The notice exactly as it appears in the log, ending in CRLF. The log uses Windows line ends,
// unlike the self-check report.
const std::string kLegalLine =
    "[legal] TALVEX 仅可用于您拥有或经授权管理的设备与网络，使用者须遵守所在地法律法规，不得用于违法用途。\r\n";

// gtest builds a new fixture for every test, so each test gets its own ProgramFolder and its own
// copy of the program. The forwarding methods below only pass through to it.
class TalvexExe : public ::testing::Test {
 protected:
  platform::ChildProcessResult run(const std::vector<std::string>& arguments) { return program_.Run(arguments); }
  std::string log() const { return program_.Log(); }
  std::string selfcheckReport() const { return program_.SelfcheckReport(); }
  std::string driverReport() const { return program_.DriverReport(); }

  // Protected so that tests can build paths inside the folder with File(). The environment
  // override below lives as long as the fixture, so every run in a test sees the same unreachable
  // self-check address.
  ProgramFolder program_;

 private:
  // A loopback port nobody listens on: the TLS line can only be SKIP.
  test::ScopedEnvironment site_{"TALVEX_SELFCHECK_URL",
                                "https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/"};
};

TEST_F(TalvexExe, PrintsTheUsageOnStandardErrorAndEnds0ForHelp) {
  const platform::ChildProcessResult result = run({"-h"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The usage heading is the first thing in the output, so nothing, the legal notice included, is
  // printed before it.
  EXPECT_TRUE(result.output.starts_with("Usage of TALVEX.exe:\n")) << result.output;
  for (const char* text : {"执行 Win7 语义自检并退出", "执行数据面驱动自检并退出（需管理员）",
                           "驱动自检模式：full/registeronly/rulesonly/initonlyfree"}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  }
  // Help ends before the application log is opened, so no log file exists afterwards.
  EXPECT_FALSE(test::Exists(program_.File("ProgramData/TALVEX/talvex.log")));
}

TEST_F(TalvexExe, RefusesAMalformedCommandLineWith2BeforeLoggingAnything) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // One unknown flag and one flag left without its value. Each error message is followed by the
  // usage text.
  const Case cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus\nUsage of TALVEX.exe:\n"},
      {{"-drivercheck", "-drvmode"}, "flag needs an argument: -drvmode\nUsage of TALVEX.exe:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const platform::ChildProcessResult result = run(c.arguments);
    // Exit code 2 marks a command-line error, distinct from the 1 that a failed self-check gives.
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_TRUE(result.output.starts_with(c.message)) << result.output;
  }
  // Checked after both runs: neither refusal created the log or a report.
  EXPECT_FALSE(test::Exists(program_.File("ProgramData/TALVEX/talvex.log")));
  EXPECT_FALSE(test::Exists(program_.File("bin/selfcheck-report.txt")));
}

TEST_F(TalvexExe, StartsTheWindowProgramWithoutAModeAndLogsTheNoticeAtEveryStart) {
  // The window closes itself after a second, unasked.
  const test::ScopedEnvironment closeUnasked("TALVEX_SMOKE_EXIT", "1");
  // None of these starts a mode: an empty command line, -drvmode with a value, and -drvmode with a
  // value plus a stray word. Each of them starts the window program, because -drvmode alone
  // selects nothing.
  const std::vector<std::vector<std::string>> starts = {{}, {"-drvmode=rulesonly"}, {"-drvmode", "full", "extra"}};
  for (const std::vector<std::string>& arguments : starts) {
    const platform::ChildProcessResult result = run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The window program prints nothing to standard error when it closes unasked.
    EXPECT_EQ(result.output, "");
  }
  EXPECT_FALSE(test::Exists(program_.File("bin/selfcheck-report.txt")));
  // A mode run also logs the notice. That is why the expected count below is one more than the
  // number of window starts.
  const platform::ChildProcessResult check = run({"-selfcheck"});
  EXPECT_EQ(check.exitCode, 0) << check.output;

  const std::string log = this->log();
  std::size_t notices = 0;
  // Counts every occurrence by searching again one character past each hit, so each notice is
  // counted once.
  for (std::size_t at = log.find(kLegalLine); at != std::string::npos; at = log.find(kLegalLine, at + 1)) ++notices;
  // Three window starts plus the self-check give 4. That also shows the log is appended to at each
  // start, not replaced.
  EXPECT_EQ(notices, starts.size() + 1) << log;
}

TEST_F(TalvexExe, RunsOnlyTheSystemCheckWhenBothModesAreGiven) {
  const platform::ChildProcessResult result = run({"-selfcheck", "-drivercheck"});
  EXPECT_EQ(result.output, "");
  const std::string report = selfcheckReport();
  ASSERT_FALSE(report.empty()) << "no report beside the program";
  // The exit code follows the report: 0 exactly when the report holds the PASS result line, else
  // 1. The test therefore holds whatever the host makes of each individual check.
  EXPECT_EQ(result.exitCode, report.find("\n结果: PASS\n") != std::string::npos ? 0 : 1) << report;
  // -drivercheck was ignored: no driver report exists under ProgramData.
  EXPECT_FALSE(test::Exists(program_.File("ProgramData/TALVEX/drivercheck-report.txt")));
}

TEST_F(TalvexExe, WritesTheSystemCheckReportBesideTheProgram) {
  const platform::ChildProcessResult result = run({"-selfcheck"});
  const std::string report = selfcheckReport();
  ASSERT_FALSE(report.empty()) << "no report beside the program";
  // The prefix's Windows is 7 or later, the program carries its full manifest, and the closed port
  // is a SKIP: nothing fails.
  EXPECT_EQ(result.exitCode, 0) << report;
  // The header names the version and is followed by the time line. The time value varies, so it is
  // not compared.
  EXPECT_TRUE(report.starts_with("TALVEX 3.3.0-win7 Win7 语义自检\n时间: ")) << report;
  // Each expected line is matched together with its leading newline, so it must begin a line of
  // the report.
  for (const char* line : {"\n结果: PASS\n", "\n[PASS] 系统版本: Windows ", "\n[PASS] 进程架构: amd64 (x64)\n",
                           "\n[INFO] WOW64: IsWow64Process=true（true 表示运行在 64 位系统）\n",
                           "\n[PASS] 内嵌清单: comctl32 v6 + requireAdministrator\n",
                           "\n[SKIP] TLS 1.2: 网络不可用或证书校验失败: ",
                           "\n[INFO] 外部依赖: 仅系统 DLL（user32/gdi32/comctl32/ntdll/uxtheme）；未链接 WebView2/.NET/VC++\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  // The report is written with LF line ends only.
  EXPECT_EQ(report.find('\r'), std::string::npos);
}

// One driver-check scenario. The script text configures the driver that the program loads. The
// expected exit code is unsigned so that an exception code such as EXCEPTION_ACCESS_VIOLATION can
// be compared as the raw value the process ended with.
struct DriverCheckCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* script;  // the stand-in driver's
  unsigned exitCode;
  std::string reportEnd;
};

TEST_F(TalvexExe, WritesTheDriverCheckReportBelowProgramDataUpToTheLastStepReached) {
  if (platform::EnvironmentVariable(nfapi::kStandinDriverVariable).empty()) {
    GTEST_SKIP() << "TALVEX_TEST_STANDIN_DRIVER is not set: this build may not deploy its stand-in driver";
  }
  const DriverCheckCase cases[] = {
      // "full" leaves the driver attached: nf_free is never called.
      {"every step passes", {"-drivercheck"}, "", 0,
       "[PASS] 收尾: 驱动自检流程结束\n" + std::string(60, '-') + "\n结果: PASS\n"},
      // The report survives the crash it is there to show.
      {"nf_free crashes", {"-drivercheck", "-drvmode", "initonlyfree"}, "nf_free crash\n",
       static_cast<unsigned>(EXCEPTION_ACCESS_VIOLATION), "[PASS] 准备释放: 即将调用 nf_free\n"},
  };
  for (const DriverCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The script file is rewritten for every case, the first one with empty text, so no case
    // inherits the previous case's script.
    test::WriteFile(program_.File("script.txt"), c.script);
    // The variable is set only for this iteration's run and is restored when the loop body's scope
    // ends.
    const test::ScopedEnvironment script("TALVEX_NFAPI_STANDIN_SCRIPT", program_.File("script.txt"));
    const platform::ChildProcessResult result = run(c.arguments);
    // The cast lets a crash code compare with the unsigned expected value, whatever sign exitCode
    // stored it with.
    EXPECT_EQ(static_cast<unsigned>(result.exitCode), c.exitCode) << result.output;
    const std::string report = driverReport();
    EXPECT_TRUE(report.starts_with("TALVEX 数据面驱动自检\n")) << report;
    EXPECT_NE(report.find("\n[PASS] 进程架构: amd64\n"), std::string::npos) << report;
    // Guards the tail comparison. Without it, a report shorter than the expected ending would give
    // substr a start position past the end, and substr would throw.
    ASSERT_GE(report.size(), c.reportEnd.size()) << report;
    // The report must end exactly with the last step reached. In the nf_free case the "准备释放" line
    // is last, so nothing was written after the crash and nothing before it was lost.
    EXPECT_EQ(report.substr(report.size() - c.reportEnd.size()), c.reportEnd) << report;
    EXPECT_FALSE(test::Exists(program_.File("bin/selfcheck-report.txt")));
  }
}

}  // namespace
}  // namespace talvex::entry
