/*
 * Tests for the application log, run against two back ends: the in-memory FakeLogSystem, which
 * records what was made, appended, started and can be set to fail, and the real file system under
 * a TempFolder with ProgramData pointed at it. They cover how the log path is chosen, the exact
 * shape of each line (stamp, " [category] ", text, CR LF), that write failures never reach the
 * caller, Logf formatting, the startup line, whole lines under two writing threads, pruning of
 * stale lines on disk, and OpenLogs falling back from selecting the file to opening its folder.
 */
#include "applog/applog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "applog/errors.hpp"
#include "applog/fake_log_system.hpp"
#include "applog/log_time.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "applog/text_shape.hpp"
#include "contracts/format.hpp"
#include "contracts/time.hpp"

namespace talvex::applog {
namespace {

using namespace std::chrono_literals;
using testing::FakeLogSystem;
using test::ScopedEnvironment;
using testing::Slashed;
using test::TempFolder;

// One whole line of the log: stamp, " [category] ", text without line breaks, CR LF.
bool isWholeLine(std::string_view line, std::string_view category) {
  // For category "ui" the label is " [ui] "; the minimum size is stamp plus label plus the two
  // bytes of CR LF, so an empty text still counts as a whole line.
  const std::string label = " [" + std::string(category) + "] ";
  // Checked before any substr, so the substr calls below never start past the end of a short line.
  if (line.size() < kLineTimeSize + label.size() + 2) return false;
  if (!testing::MatchesShape(line.substr(0, kLineTimeSize), testing::kLineTimeShape)) return false;
  if (line.substr(kLineTimeSize, label.size()) != label || !line.ends_with("\r\n")) return false;
  // The text is what lies between the label and the final CR LF; for "<stamp> [ui] hi\r\n" it is
  // "hi".
  const std::string_view text = line.substr(kLineTimeSize + label.size(), line.size() - kLineTimeSize - label.size() - 2);
  // A CR or LF inside the text would mean two lines had run together or one had been split.
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// Cuts after each LF and keeps the LF in its piece; a last piece without LF is kept too, and empty
// content gives no lines, so "a\r\nb" yields "a\r\n" and "b".
std::vector<std::string> linesOf(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < content.size()) {
    const std::size_t end = content.find('\n', from);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    lines.push_back(content.substr(from, next - from));
    from = next;
  }
  return lines;
}

struct PathCase {
  const char* name;
  const char* programData;  // nullptr: unset
  const char* temp;
  const char* expected;
};

// An empty ProgramData is treated like an unset one; in the temporary folder the log becomes one
// file with a "TALVEX-" prefix instead of a TALVEX folder.
const PathCase kPaths[] = {
    {"program data folder", "/pd", "/tmp", "/pd/TALVEX/talvex.log"},
    {"program data with a trailing separator", "/pd/", "/tmp", "/pd/TALVEX/talvex.log"},
    {"program data empty", "", "/t", "/t/TALVEX-talvex.log"},
    {"program data unset", nullptr, "/t", "/t/TALVEX-talvex.log"},
};

TEST(ChoosePath, UsesProgramDataElseTheTemporaryFolder) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    FakeLogSystem system;
    if (c.programData != nullptr) system.env["ProgramData"] = c.programData;
    system.temp = c.temp;
    EXPECT_EQ(Slashed(ChoosePath(system)), c.expected);
  }
}

// The second value is set only after the first scope has closed, so a path cached from the first
// call would fail the second expectation.
TEST(Path, ReadsTheEnvironmentAtEveryCall) {
  TempFolder a;
  TempFolder b;
  {
    ScopedEnvironment env("ProgramData", a.Text());
    EXPECT_EQ(Path(), a.File("TALVEX/talvex.log"));
  }
  ScopedEnvironment env("ProgramData", b.Text());
  EXPECT_EQ(Path(), b.File("TALVEX/talvex.log"));
}

TEST(Write, AppendsOneStampedLineWithCategoryAndCrLf) {
  FakeLogSystem system;
  system.env["ProgramData"] = "/pd";
  const std::int64_t before = contracts::Now().unixNanos;
  Write(system, "ui", "窗口已显示");
  Write(system, "gw", "second");
  const std::string path = ChoosePath(system);
  const std::vector<std::string> lines = linesOf(system.files[path].content);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(isWholeLine(lines[0], "ui")) << lines[0];
  // The stamp varies from run to run, so only what follows it is compared; the non-ASCII text must
  // come through byte for byte.
  EXPECT_EQ(lines[0].substr(kLineTimeSize), " [ui] 窗口已显示\r\n");
  EXPECT_EQ(lines[1].substr(kLineTimeSize), " [gw] second\r\n");
  const std::optional<std::int64_t> stamp = ParseLineTime(lines[0].substr(0, kLineTimeSize));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GE(*stamp, before - 1'000'000);  // the stamp is cut to the millisecond
  // The log's folder is the first directory that Write asks to create.
  EXPECT_EQ(Slashed(system.made.front()), "/pd/TALVEX");
}

TEST(Write, SwallowsEveryFileFailure) {
  FakeLogSystem system;
  system.env["ProgramData"] = "/pd";
  // The parent of "/pd/TALVEX/talvex.log" is refused, and appends fail as well; Write must return
  // normally and leave no file behind.
  system.mkdirFails.insert(ParentPath(ChoosePath(system)));
  system.appendFails = true;
  Write(system, "app", "lost");
  EXPECT_TRUE(system.files.empty());
}

// The first call has no arguments, so "%" and "%d" must be written as they stand; the second is
// formatted printf style.
TEST(Logf, WritesAFormatWithoutArgumentsUnchanged) {
  TempFolder folder;
  ScopedEnvironment env("ProgramData", folder.Text());
  Logf("app", "100% 完成 %d");
  Logf("app", "%d 个节点, %s", 3, "ok");
  const std::vector<std::string> lines = linesOf(test::ReadFile(Path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(kLineTimeSize), " [app] 100% 完成 %d\r\n");
  EXPECT_EQ(lines[1].substr(kLineTimeSize), " [app] 3 个节点, ok\r\n");
}

TEST(Logf, NeverFailsItsCallerWhenTheFolderCannotBeMade) {
  TempFolder folder;
  // A plain file sits where ProgramData's TALVEX folder would have to go, so creating the folder
  // fails for both Logf and Startup.
  test::WriteFile(folder.File("blocker"), "a file where the folder would go");
  ScopedEnvironment env("ProgramData", folder.File("blocker"));
  Logf("app", "lost %d", 1);
  Startup("3.3.0");
  EXPECT_FALSE(test::Exists(folder.File("blocker/TALVEX/talvex.log")));
}

TEST(Startup, LogsTheStartLineUnderApp) {
  TempFolder folder;
  ScopedEnvironment env("ProgramData", folder.Text());
  Startup("3.3.0");
  const std::string content = test::ReadFile(Path());
  // The size check shows the file holds exactly this one line and nothing else.
  ASSERT_EQ(content.size(), kLineTimeSize + std::string(" [app] ---- 启动 3.3.0 ----\r\n").size());
  EXPECT_EQ(content.substr(kLineTimeSize), " [app] ---- 启动 3.3.0 ----\r\n");
}

TEST(Write, LinesOfTwoThreadsNeverInterleave) {
  TempFolder folder;
  ScopedEnvironment env("ProgramData", folder.Text());
  constexpr int kLinesPerThread = 400;
  // Each line runs to 23 + 6 + 1 + 1 + 4 + 1 + 300 + 2 = 338 bytes.
  const std::string padding(300, 'x');  // long enough that a split write would show
  auto writer = [&padding](char name) {
    for (int i = 0; i < kLinesPerThread; ++i) {
      Logf("ui", "%c %04d %s", name, i, padding);
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();

  const std::vector<std::string> lines = linesOf(test::ReadFile(Path()));
  // 800 lines in all: none lost and none merged into another.
  ASSERT_EQ(lines.size(), 2u * kLinesPerThread);
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    ASSERT_TRUE(isWholeLine(line, "ui")) << line;
    // The six bytes skipped are " [ui] "; the body is then the thread letter, a blank, four
    // counter digits, a blank and the padding, which gives the offsets 0, 2 and 7 below.
    const std::string body = line.substr(kLineTimeSize + 6);  // after " [ui] "
    const int who = body[0] - 'a';
    ASSERT_TRUE(who == 0 || who == 1) << line;
    // Each thread's lines arrive whole and in its own order.
    EXPECT_EQ(body.substr(2, 4), contracts::Format("%04d", next[who]));
    EXPECT_EQ(body.substr(7), padding + "\r\n");
    ++next[who];
  }
}

// Pruning on the real file system: a line written now and lines stamped in the past.
class PruneStaleOnDisk : public ::testing::Test {
 protected:
  // Members are set up before SetUp runs and in declaration order, so folder_ exists before env_
  // points ProgramData at it, and ChoosePath already sees that folder here.
  void SetUp() override { path_ = ChoosePath(RunningSystem()); }

  std::string stamped(std::chrono::nanoseconds ago, std::string_view text) const {
    // The offset is looked up for the instant itself, so the local-time stamp reads back as that
    // same instant.
    const std::int64_t at = contracts::Now().unixNanos - ago.count();
    return FormatLineTime({at, contracts::LocalUtcOffsetSeconds(at)}) + " [app] " + std::string(text) + "\r\n";
  }
  void writeLog(const std::string& content) {
    // The log's folder is created first, since nothing else has made it by the time writeLog runs.
    std::filesystem::create_directories(test::PathOf(ParentPath(path_)));
    test::WriteFile(path_, content);
  }

  TempFolder folder_;
  ScopedEnvironment env_{"ProgramData", folder_.Text()};
  std::string path_;
};

TEST_F(PruneStaleOnDisk, DeletesAFileWhoseEveryLineIsTooOld) {
  // Both lines are older than 72 hours, so the file is removed instead of being left empty.
  writeLog(stamped(80h, "a") + stamped(73h, "b"));
  PruneStale(72h);
  EXPECT_FALSE(test::Exists(path_));
}

TEST_F(PruneStaleOnDisk, KeepsNewerLinesInOrder) {
  // A line without a stamp stays in place among kept lines, and the 73-hour-old line is dropped
  // even though it comes after newer ones.
  const std::string kept = stamped(71h, "kept") + "  continuation\r\n" + stamped(1h, "recent");
  writeLog(stamped(100h, "old") + kept + stamped(73h, "old too"));
  PruneStale(72h);
  EXPECT_EQ(test::ReadFile(path_), kept);
}

TEST_F(PruneStaleOnDisk, LeavesAFileWithNothingToDropUntouched) {
  writeLog(stamped(71h, "kept") + "no stamp at all\r\n");
  // Backdated by five hours, so a needless rewrite, which would give the file a fresh modification
  // time, would show.
  std::filesystem::last_write_time(test::PathOf(path_), std::filesystem::file_time_type::clock::now() - 5h);
  const auto earlier = std::filesystem::last_write_time(test::PathOf(path_));  // as the file system keeps it
  PruneStale(72h);
  EXPECT_EQ(std::filesystem::last_write_time(test::PathOf(path_)), earlier);
}

TEST_F(PruneStaleOnDisk, DoesNothingWithoutAFile) {
  PruneStale(72h);
  EXPECT_FALSE(test::Exists(path_));
}

struct OpenCase {
  const char* name;
  bool fileExists;
  std::vector<contracts::Status> explorerResults;
  std::vector<ExplorerView> expectedStarts;
  const char* expectedError;  // nullptr: success
};

// The first result goes to the first start and the second to the second; when both fail, the
// second error is the one OpenLogs returns.
std::vector<OpenCase> openCases() {
  const contracts::Error first("start first failed");
  const contracts::Error second("start second failed");
  return {
      {"an existing file is selected", true, {}, {ExplorerView::kSelectFile}, nullptr},
      {"a missing file is created by a note first", false, {}, {ExplorerView::kSelectFile}, nullptr},
      {"the folder opens when selecting fails", true, {first}, {ExplorerView::kSelectFile, ExplorerView::kOpenFolder},
       nullptr},
      {"the second start's error is returned", true, {first, second},
       {ExplorerView::kSelectFile, ExplorerView::kOpenFolder}, "start second failed"},
  };
}

TEST(OpenLogs, SelectsTheFileElseOpensItsFolder) {
  for (const OpenCase& c : openCases()) {
    SCOPED_TRACE(c.name);
    FakeLogSystem system;
    system.env["ProgramData"] = "/pd";
    const std::string path = ChoosePath(system);
    if (c.fileExists) system.files[path].content = "existing\r\n";
    system.explorerResults.assign(c.explorerResults.begin(), c.explorerResults.end());

    const contracts::Status status = OpenLogs(system);

    ASSERT_EQ(system.explorerStarts.size(), c.expectedStarts.size());
    for (std::size_t i = 0; i < c.expectedStarts.size(); ++i) {
      EXPECT_EQ(system.explorerStarts[i].first, c.expectedStarts[i]);
      // The first start always gets the log file and any second start gets its folder.
      EXPECT_EQ(Slashed(system.explorerStarts[i].second), i == 0 ? "/pd/TALVEX/talvex.log" : "/pd/TALVEX");
    }
    if (c.expectedError == nullptr) {
      EXPECT_TRUE(status.ok());
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message(), c.expectedError);
    }
    const std::string& content = system.files[path].content;
    if (c.fileExists) {
      EXPECT_EQ(content, "existing\r\n");
    } else {
      // A missing file is first given one note line, so that Explorer has a file to select.
      EXPECT_EQ(content.substr(kLineTimeSize), " [app] 日志文件由「打开日志」创建\r\n");
    }
  }
}

}  // namespace
}  // namespace talvex::applog
