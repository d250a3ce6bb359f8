/*
 * Exercises the crash reporter: where the crash log goes, the layout of each entry, what text a
 * thrown value is given, and how Handle runs a task and reports its failure. ChooseLogPath and
 * Report are driven through FakeLogSystem, whose environment, temporary folder, files and failure
 * switches stand in for the machine. The HandleOnDisk tests and the last Report tests use the real
 * file system with TALVEX_CRASH_LOG pointing into a temporary folder. The counts and context set
 * by UpdateCounts and SetExtra live outside any fixture, so the fake-backed fixture resets them
 * around each test.
 */
#include "crash/crash.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "applog/fake_log_system.hpp"
#include "applog/log_time.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "applog/text_shape.hpp"
#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "contracts/time.hpp"
#include "crash/crash_log.hpp"
#include "crash/detail/site_scope.hpp"
#include "crash/sites.hpp"

namespace talvex::crash {
namespace {

using namespace std::chrono_literals;
using applog::testing::FakeLogSystem;
using test::ScopedEnvironment;
using applog::testing::Slashed;
using test::TempFolder;
using testing::EntryCount;
using testing::LinesOf;

struct PathCase {
  const char* name;
  const char* override;     // TALVEX_CRASH_LOG; nullptr: unset
  const char* programData;  // nullptr: unset
  const char* expected;
};

// An empty override is treated as unset and an empty ProgramData as missing, so both fall through
// to the next choice; the program data choice adds a TALVEX folder, while the temporary choice
// uses a single TALVEX-crash.log file.
const PathCase kPaths[] = {
    {"the override wins, taken as it is", "/x/my crash.log", "/pd", "/x/my crash.log"},
    {"an empty override does not count", "", "/pd", "/pd/TALVEX/crash.log"},
    {"program data folder", nullptr, "/pd", "/pd/TALVEX/crash.log"},
    {"temporary folder without program data", nullptr, "", "/t/TALVEX-crash.log"},
    {"temporary folder with nothing set", nullptr, nullptr, "/t/TALVEX-crash.log"},
};

TEST(ChooseLogPath, TakesTheOverrideElseProgramDataElseTheTemporaryFolder) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    // A new fake per case keeps one case's environment from leaking into the next.
    FakeLogSystem system;
    system.temp = "/t";
    if (c.override != nullptr) system.env["TALVEX_CRASH_LOG"] = c.override;
    if (c.programData != nullptr) system.env["ProgramData"] = c.programData;
    EXPECT_EQ(Slashed(ChooseLogPath(system)), c.expected);
  }
}

// A reporter writing into invented files, with known counts and context.
class ReportToFake : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.env["ProgramData"] = "/pd";
    system_.temp = "/t";
    // Resetting here and in TearDown keeps the counts and context of one test out of every other
    // test's counts line.
    UpdateCounts(0, 0, 0);
    SetExtra("");
  }
  void TearDown() override {
    UpdateCounts(0, 0, 0);
    SetExtra("");
  }
  // Reads the file at the path ChooseLogPath picks, here under /pd; operator[] gives empty content
  // if nothing was written there.
  const std::string& logContent() { return system_.files[ChooseLogPath(system_)].content; }

  FakeLogSystem system_;
};

TEST_F(ReportToFake, WritesOneEntryInTheCrashLogLayout) {
  UpdateCounts(4, 5, 6);
  SetExtra("模式=进程 子进程=true");
  Report(system_, kSiteEngineScan, "boom");

  const std::string& log = logContent();
  EXPECT_EQ(EntryCount(log), 1u);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");  // an empty line closes the entry
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_TRUE(applog::testing::MatchesShape(
      lines[0], std::string(testing::kHeader) + std::string(applog::testing::kLineTimeShape) + " ===="))
      << lines[0];
  EXPECT_EQ(lines[1], "位置: engine.scan");
  EXPECT_EQ(lines[2].rfind("版本: ", 0), 0u) << lines[2];
  const std::size_t slash = lines[2].find(" / ");
  ASSERT_NE(slash, std::string::npos) << lines[2];
  // Comparing against the byte size of the prefix requires at least one character between "版本: "
  // and " / ".
  EXPECT_GT(slash, std::string("版本: ").size()) << lines[2];  // a toolchain before it
  const std::set<std::string> kPlatforms = {"windows-386", "windows-amd64", "linux-amd64", "linux-arm64"};
  EXPECT_TRUE(kPlatforms.contains(lines[2].substr(slash + 3))) << lines[2];
  // The extra context follows the counts after one space.
  EXPECT_EQ(lines[3], "规模: 进程数=4 节点数=5 分配数=6 模式=进程 子进程=true");
  EXPECT_EQ(lines[4], "panic: boom");
  EXPECT_TRUE(lines[5].ends_with(" 栈:")) << lines[5];
  // For a log ending "#1 b\n\n", LinesOf gives "#1 b" and then "", so i + 1 < size skips that
  // empty last line and checks only the frames, numbered from #0.
  for (std::size_t i = 6; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("#" + std::to_string(i - 6) + " ", 0), 0u) << lines[i];
  }
  // After a successful write the reporter tells standard error where the entry went.
  EXPECT_EQ(system_.standardError, "崩溃日志已写入 " + ChooseLogPath(system_) + "\n");
}

TEST_F(ReportToFake, StampsTheHeaderWithTheLocalTimeNow) {
  const std::int64_t before = contracts::Now().unixNanos;
  Report(system_, kSiteDpRelay, "x");
  const std::int64_t after = contracts::Now().unixNanos;
  const std::string stamp = logContent().substr(testing::kHeader.size(), applog::kLineTimeSize);
  const std::optional<std::int64_t> at = applog::ParseLineTime(stamp);
  ASSERT_TRUE(at.has_value()) << stamp;
  // One millisecond of slack allows for the stamp holding only whole milliseconds.
  EXPECT_GE(*at, before - 1'000'000);
  EXPECT_LE(*at, after);
}

TEST_F(ReportToFake, LeavesTheCountsLineBareWithoutContext) {
  UpdateCounts(1, 2, 3);
  Report(system_, kSiteUiTick, "x");
  EXPECT_EQ(LinesOf(logContent())[3], "规模: 进程数=1 节点数=2 分配数=3");
}

TEST_F(ReportToFake, AppendsEntriesOneAfterAnother) {
  Report(system_, kSiteVmgwCopyUp, "first");
  Report(system_, kSiteVmgwCopyDown, "second");
  EXPECT_EQ(EntryCount(logContent()), 2u);
}

// The override's folder cannot be made, so the entry goes to TALVEX-crash.log in the temporary
// folder, and that is the only file written.
TEST_F(ReportToFake, FallsBackToTheTemporaryFolderWhenTheLogFolderCannotBeMade) {
  system_.env["TALVEX_CRASH_LOG"] = "/locked/sub/crash.log";
  system_.mkdirFails.insert("/locked/sub");
  Report(system_, kSiteEngineProbe, "boom");
  ASSERT_EQ(system_.files.size(), 1u);
  EXPECT_EQ(Slashed(system_.files.begin()->first), "/t/TALVEX-crash.log");
  EXPECT_EQ(EntryCount(system_.files.begin()->second.content), 1u);
  EXPECT_EQ(Slashed(system_.standardError), "崩溃日志已写入 /t/TALVEX-crash.log\n");
}

TEST_F(ReportToFake, KeepsThePathWhenNoTemporaryFolderIsKnown) {
  system_.env["TALVEX_CRASH_LOG"] = "/locked/sub/crash.log";
  system_.mkdirFails.insert("/locked/sub");
  system_.temp = "";
  Report(system_, kSiteEngineProbe, "boom");
  // With no temporary folder to fall back on, the entry is appended at the override path itself.
  EXPECT_EQ(EntryCount(system_.files["/locked/sub/crash.log"].content), 1u);
}

TEST_F(ReportToFake, PrintsSiteFailureAndStackToStandardErrorWhenTheFileCannotBeOpened) {
  // When the append fails nothing is stored, and the report, from site and failure through the
  // frames to a closing blank line, goes to standard error without the written-to notice.
  system_.appendFails = true;
  Report(system_, kSiteVmgwOnPacket, "index out of range");
  EXPECT_TRUE(system_.files.empty());
  const std::string& text = system_.standardError;
  EXPECT_EQ(text.rfind("panic in vmgw.onPacket: index out of range\n#0 ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
  EXPECT_EQ(text.find("崩溃日志已写入"), std::string::npos);
}

// One way to throw a value and the text DescribeFailure should give it, or nullptr where only a
// non-empty text is required.
struct Thrown {
  const char* name;
  std::function<void()> raise;
  const char* text;
};

struct Unrelated {};

// The text of the out_of_range from vector::at and the name of an unrelated type depend on the
// standard library, so those cases only require some text; an int gets a generic "exception of
// type" text.
const Thrown kThrown[] = {
    {"a standard exception", [] { throw std::runtime_error("boom"); }, "boom"},
    {"an out-of-range index", [] { (void)std::vector<int>(1).at(5); }, nullptr},
    {"an error value", [] { throw contracts::Error("节点失败"); }, "节点失败"},
    {"a text", [] { throw std::string("text thrown"); }, "text thrown"},
    {"a C text", [] { throw "c text"; }, "c text"},
    {"an int", [] { throw 42; }, "exception of type int"},
    {"a type of no family", [] { throw Unrelated{}; }, nullptr},
};

TEST(DescribeFailure, GivesTheThrownValuesText) {
  for (const Thrown& c : kThrown) {
    SCOPED_TRACE(c.name);
    std::exception_ptr failure;
    try {
      c.raise();
    } catch (...) {
      failure = std::current_exception();
    }
    const std::string text = DescribeFailure(failure);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_FALSE(text.empty());
    }
  }
  // A null exception pointer is described rather than rethrown.
  EXPECT_EQ(DescribeFailure(nullptr), "(no exception)");
}

TEST(DescribeFailure, NamesAThrownTypeOutsideEveryFamily) {
  try {
    throw Unrelated{};
  } catch (...) {
    // Whatever the exact form of the type name, it contains the type's own name.
    EXPECT_NE(DescribeFailure(std::current_exception()).find("Unrelated"), std::string::npos);
  }
}

// The guard against the real file system, with the crash log redirected into a temporary folder.
class HandleOnDisk : public ::testing::Test {
 protected:
  std::string crashLog() const { return test::ReadFile(path_); }

  TempFolder folder_;
  // The logs subfolder does not exist yet, so writing the first entry also needs that folder made.
  std::string path_ = folder_.File("logs/crash.log");
  // Declared after path_, so the override is set from an initialised path and undone before the
  // folder goes away.
  ScopedEnvironment override_{"TALVEX_CRASH_LOG", path_};
};

TEST_F(HandleOnDisk, ReportsAThrowingTaskOnceAndReturns) {
  // Handle catches the failure, reports it and returns normally, so the test goes on to read the
  // log.
  Handle(kSiteDpAcceptLoop, [] { throw std::runtime_error("accept exploded"); });
  const std::string log = crashLog();
  EXPECT_EQ(EntryCount(log), 1u);
  EXPECT_NE(log.find("\n位置: dp.acceptLoop\n"), std::string::npos);
  EXPECT_NE(log.find("\npanic: accept exploded\n"), std::string::npos);
}

TEST_F(HandleOnDisk, WritesNothingWhenTheTaskEndsNormally) {
  int runs = 0;
  Handle(kSiteUiTick, [&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
  // A task that ends normally leaves not even an empty log file.
  EXPECT_FALSE(test::Exists(path_));
}

TEST_F(HandleOnDisk, GoesOnAfterEachOfManyFailures) {
  for (int i = 0; i < 3; ++i) {
    Handle(kSiteVmgwOnPacket, [i] { throw std::runtime_error(contracts::Format("packet %d", i)); });
  }
  // Each failure adds its own entry to the same file; earlier reports do not stop later tasks.
  EXPECT_EQ(EntryCount(crashLog()), 3u);
}

TEST_F(HandleOnDisk, ReportsUnderTheInnermostTask) {
  // The inner Handle catches the thrown int, so the outer task returns normally and a single
  // entry, with the inner site, is written.
  Handle(kSiteEngineScan, [] { Handle(kSiteEngineProbe, [] { throw 1; }); });
  const std::string log = crashLog();
  EXPECT_EQ(EntryCount(log), 1u);
  EXPECT_NE(log.find("\n位置: engine.probe\n"), std::string::npos);
}

TEST(Handle, MarksTheThreadWithTheSiteWhileTheTaskRuns) {
  std::string_view seen;
  Handle(kSiteUiVmScan, [&seen] { seen = detail::currentSite(); });
  EXPECT_EQ(seen, "ui.vmScan");
  // The site mark holds only while the task runs and is empty afterwards.
  EXPECT_EQ(detail::currentSite(), "");
}

TEST(Report, LandsInTheTemporaryFolderWhenTheOverrideFolderCannotBeMade) {
  TempFolder folder;
  // A file named blocker sits where the override's folder must be created, so making blocker/sub
  // fails on a real file system.
  test::WriteFile(folder.File("blocker"), "a file where a folder would go");
  ScopedEnvironment override("TALVEX_CRASH_LOG", folder.File("blocker/sub/crash.log"));
  // Setting all three variables points the temporary folder into the test folder whichever of them
  // the platform reads.
  ScopedEnvironment tmp("TMP", folder.Text());
  ScopedEnvironment temp("TEMP", folder.Text());
  ScopedEnvironment tmpdir("TMPDIR", folder.Text());
  Report(kSiteUiConfigureVMs, "boom");
  EXPECT_EQ(EntryCount(test::ReadFile(folder.File("TALVEX-crash.log"))), 1u);
}

TEST(Report, TakesAnExceptionAsItsFailureValue) {
  TempFolder folder;
  ScopedEnvironment override("TALVEX_CRASH_LOG", folder.File("crash.log"));
  // The exception_ptr overload reports the exception's what() text as the failure.
  Report(kSiteMainUi, std::make_exception_ptr(std::logic_error("window thread")));
  const std::string log = test::ReadFile(folder.File("crash.log"));
  EXPECT_NE(log.find("\n位置: main.ui\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\npanic: window thread\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace talvex::crash
