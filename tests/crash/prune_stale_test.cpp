/*
 * Checks PruneStale against a FakeLogSystem. Crash log entries older than the given age are
 * dropped and the rest kept in order, a log left empty is deleted, and a log with no headers is
 * judged by its modification time alone. The gateway and UI trace files in the temporary folder
 * are deleted once older than the age. The fixture places files with content and a modification
 * time measured back from now.
 */
#include "crash/crash.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "applog/fake_log_system.hpp"
#include "applog/log_time.hpp"
#include "contracts/time.hpp"

namespace talvex::crash {
namespace {

using namespace std::chrono_literals;
using applog::testing::FakeLogSystem;

// Returns the instant age before now, in nanoseconds since the Unix epoch.
std::int64_t ago(std::chrono::nanoseconds age) { return contracts::Now().unixNanos - age.count(); }

std::string entry(std::chrono::nanoseconds age, std::string_view site) {
  const std::int64_t at = ago(age);
  return "==== TALVEX 崩溃 " + applog::FormatLineTime({at, contracts::LocalUtcOffsetSeconds(at)}) +
         " ====\n位置: " + std::string(site) + "\npanic: x\n出错线程 栈:\n#0 a\n\n";
}

// The crash log and trace files of an invented machine, pruned with the start's 72 hours.
class CrashPruneStale : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.env["ProgramData"] = "/pd";
    system_.temp = "/t";
    // With ProgramData set to /pd, log_ names the crash log path PruneStale works on.
    log_ = ChooseLogPath(system_);
  }
  void put(const std::string& path, std::string content, std::chrono::nanoseconds modifiedAgo) {
    system_.files[path] = {std::move(content), ago(modifiedAgo)};
  }
  bool has(const std::string& path) const { return system_.files.contains(path); }

  FakeLogSystem system_;
  std::string log_;
};

TEST_F(CrashPruneStale, DropsOldEntriesAndKeepsTheRest) {
  const std::string kept = entry(71h, "dp.relay") + entry(1h, "dp.copy");
  // The 100-hour and 73-hour entries are past the 72-hour age; the two between keep their order.
  put(log_, entry(100h, "engine.scan") + kept + entry(73h, "ui.tick"), 1h);
  PruneStale(system_, 72h);
  EXPECT_EQ(system_.files[log_].content, kept);
}

TEST_F(CrashPruneStale, DeletesALogLeftWithoutContent) {
  put(log_, entry(100h, "engine.scan") + entry(80h, "ui.tick"), 1h);
  PruneStale(system_, 72h);
  EXPECT_FALSE(has(log_));
}

TEST_F(CrashPruneStale, KeepsLeadingTextWhenEveryEntryGoes) {
  put(log_, "written before the first entry\n" + entry(100h, "engine.scan"), 1h);
  PruneStale(system_, 72h);
  EXPECT_EQ(system_.files[log_].content, "written before the first entry\n");
}

TEST_F(CrashPruneStale, DeletesAnOldFileWithoutHeadersHoweverRecentItsText) {
  // The recent time in the text is not read; with no header the 73-hour modification time alone
  // gets the file deleted.
  put(log_, "panic in engine.scan: boom, at " + applog::FormatLineTime(contracts::Now()) + "\n", 73h);
  PruneStale(system_, 72h);
  EXPECT_FALSE(has(log_));
}

TEST_F(CrashPruneStale, KeepsARecentFileWithoutHeaders) {
  put(log_, "panic in engine.scan: boom\n", 71h);
  PruneStale(system_, 72h);
  EXPECT_TRUE(has(log_));
}

TEST_F(CrashPruneStale, LeavesAFileWithNothingToDropUntouched) {
  put(log_, entry(1h, "dp.relay"), 1h);
  PruneStale(system_, 72h);
  // Neither list records anything, so a log with nothing to drop is not written back.
  EXPECT_TRUE(system_.rewritten.empty());
  EXPECT_TRUE(system_.removed.empty());
}

TEST_F(CrashPruneStale, DeletesOnlyTraceFilesOlderThanTheAge) {
  const std::string gw = applog::JoinPath("/t", "talvex-gw-trace.txt");
  const std::string ui = applog::JoinPath("/t", "talvex-ui-trace.txt");
  // Only the two trace names are pruned; a similarly named file stays however old.
  const std::string other = applog::JoinPath("/t", "talvex-ui-paint.txt");
  put(gw, "old", 73h);
  put(ui, "recent", 71h);
  put(other, "not ours", 100h);
  PruneStale(system_, 72h);
  EXPECT_FALSE(has(gw));
  EXPECT_TRUE(has(ui));
  EXPECT_TRUE(has(other));
}

TEST_F(CrashPruneStale, PrunesTheTraceFilesEvenWithoutACrashLog) {
  const std::string gw = applog::JoinPath("/t", "talvex-gw-trace.txt");
  put(gw, "old", 100h);
  PruneStale(system_, 72h);
  EXPECT_FALSE(has(gw));
}

}  // namespace
}  // namespace talvex::crash
