/*
 * Tests the process functions against this test binary and against trees of helper processes:
 * CaptureProcesses (a map from process ID to rows with name, parent, command line and creation
 * time), IsProcessAlive, KillTree and KillTreeIfCreated. Each tree test waits until every member
 * has written its ID to the report file. It then opens each member as a WatchedProcess, and only
 * after that ends the tree, so each member's end and exit code can still be checked. identityOf
 * takes an identity from a fresh capture, and nowTicks gives the current time in the rows'
 * creation-time units.
 */
#include "winapi/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <set>
#include <vector>

#include "contracts/text.hpp"
#include "winapi/win/helper_process.hpp"

namespace talvex::winapi {
namespace {

using testing::HelperProcess;
using testing::WatchedProcess;
using namespace std::chrono_literals;

// Now in identity ticks: 100-ns units since 0001-01-01 UTC.
std::int64_t nowTicks() {
  // Ticks from 0001-01-01 to 1970-01-01, the start of system_clock; dividing nanoseconds by 100
  // turns the time since then into ticks.
  constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

constexpr std::int64_t kTicksPerSecond = 10'000'000;

// A tree of 2 children per process, 2 levels deep: the root, 2 children, 4 grandchildren.
constexpr std::size_t kTreeSize = 7;

// The command line as this process received it.
std::string ownCommandLine() {
  const wchar_t* line = GetCommandLineW();
  // wchar_t and char16_t are both 16-bit UTF-16 units here, so the pointer is reinterpreted rather
  // than converted.
  return contracts::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(line), wcslen(line)));
}

std::vector<WatchedProcess> watch(const std::vector<DWORD>& pids) {
  std::vector<WatchedProcess> watched;
  for (const DWORD pid : pids) watched.emplace_back(pid);
  return watched;
}

TEST(CaptureProcesses, ListsThisProcessWithItsCommandLineAndCreationTime) {
  auto processes = CaptureProcesses();
  ASSERT_TRUE(processes.ok()) << processes.error().message();
  const auto self = processes->find(static_cast<std::int32_t>(GetCurrentProcessId()));
  ASSERT_NE(self, processes->end());
  EXPECT_TRUE(contracts::EqualFoldASCII(self->second.ProcessName, "winapi_tests.exe")) << self->second.ProcessName;
  EXPECT_EQ(self->second.CommandLine, ownCommandLine());
  // Allows the recorded creation time up to 5 s ahead of this clock and the process up to an hour
  // old.
  const std::int64_t age = nowTicks() - self->second.CreationTimeUtcTicks;
  EXPECT_GE(age, -5 * kTicksPerSecond) << "created in the future";
  EXPECT_LT(age, 3600 * kTicksPerSecond) << "created more than an hour ago";
  EXPECT_EQ(self->second.Identity().ProcessID, self->first);
}

TEST(CaptureProcesses, NeverListsProcessZero) {
  auto processes = CaptureProcesses();
  ASSERT_TRUE(processes.ok()) << processes.error().message();
  EXPECT_FALSE(processes->contains(0));
  // Every key equals the ProcessID of its own row.
  for (const auto& [pid, row] : *processes) EXPECT_EQ(pid, row.ProcessID);
}

TEST(CaptureProcesses, ShowsEachMemberOfATreeUnderItsParentWithItsArguments) {
  // Two children per process, two levels deep: 1 + 2 + 4 = kTreeSize reports.
  HelperProcess root({L"tree", L"2", L"2"});
  const std::vector<DWORD> pids = root.WaitForReports(kTreeSize);
  auto processes = CaptureProcesses();
  ASSERT_TRUE(processes.ok()) << processes.error().message();
  const std::set<std::int32_t> members(pids.begin(), pids.end());
  for (const DWORD pid : pids) {
    const auto row = processes->find(static_cast<std::int32_t>(pid));
    ASSERT_NE(row, processes->end()) << pid;
    EXPECT_TRUE(contracts::EqualFoldASCII(row->second.ProcessName, TALVEX_TREE_HELPER_NAME)) << row->second.ProcessName;
    // Every member, children included, must show the tree arguments in its command line.
    EXPECT_NE(row->second.CommandLine.find(" tree 2 "), std::string::npos) << row->second.CommandLine;
    EXPECT_GT(row->second.CreationTimeUtcTicks, 0);
    if (pid == root.pid()) {
      // Only the root was started by this process; every other member must hang under another
      // member of the same tree.
      EXPECT_EQ(row->second.ParentProcessID, static_cast<std::int32_t>(GetCurrentProcessId()));
    } else {
      EXPECT_TRUE(members.contains(row->second.ParentProcessID)) << pid << " under " << row->second.ParentProcessID;
      const auto parent = processes->find(row->second.ParentProcessID);
      ASSERT_NE(parent, processes->end());
      EXPECT_GE(row->second.CreationTimeUtcTicks, parent->second.CreationTimeUtcTicks);
    }
  }
}

TEST(IsProcessAlive, TellsRunningFromEndedAndInvalidIDs) {
  EXPECT_TRUE(IsProcessAlive(static_cast<std::int32_t>(GetCurrentProcessId())));
  EXPECT_FALSE(IsProcessAlive(0));
  EXPECT_FALSE(IsProcessAlive(-1));

  HelperProcess helper({L"wait"});
  const std::vector<DWORD> pids = helper.WaitForReports(1);
  ASSERT_EQ(pids.size(), 1u);
  // Opened before the kill so Ended can still wait on the process once its ID no longer names a
  // live one.
  const WatchedProcess watched(pids[0]);
  EXPECT_TRUE(IsProcessAlive(static_cast<std::int32_t>(pids[0])));
  KillTree(static_cast<std::int32_t>(pids[0]));
  ASSERT_TRUE(watched.Ended(10s));
  EXPECT_FALSE(IsProcessAlive(static_cast<std::int32_t>(pids[0])));
}

TEST(KillTree, EndsEveryMemberOfTheTreeAndLeavesABystander) {
  HelperProcess bystander({L"wait"});
  const std::vector<DWORD> bystanderPids = bystander.WaitForReports(1);
  HelperProcess root({L"tree", L"2", L"2"});
  const std::vector<DWORD> pids = root.WaitForReports(kTreeSize);
  ASSERT_EQ(pids.size(), kTreeSize);
  ASSERT_EQ(bystanderPids.size(), 1u);
  // Each member is opened while it still runs, since an ID whose process has ended may no longer
  // open.
  const std::vector<WatchedProcess> members = watch(pids);
  const WatchedProcess other(bystanderPids[0]);

  KillTree(static_cast<std::int32_t>(root.pid()));

  for (const WatchedProcess& member : members) {
    ASSERT_TRUE(member.opened()) << member.pid();
    EXPECT_TRUE(member.Ended(10s)) << member.pid() << " still runs";
    // The test expects exit code 1, which differs from the 0 that HelperProcess uses when it ends
    // a helper.
    EXPECT_EQ(member.ExitCode(), 1u) << member.pid();
  }
  // A zero wait only polls: the bystander, started outside the tree, must still run.
  EXPECT_FALSE(other.Ended(0ms));
  EXPECT_TRUE(IsProcessAlive(static_cast<std::int32_t>(bystanderPids[0])));
}

TEST(KillTree, EndsAProcessWithoutChildren) {
  // Depth 0: the helper starts no children and reports only itself.
  HelperProcess leaf({L"tree", L"2", L"0"});
  const std::vector<DWORD> pids = leaf.WaitForReports(1);
  ASSERT_EQ(pids.size(), 1u);
  const WatchedProcess watched(pids[0]);
  KillTree(static_cast<std::int32_t>(pids[0]));
  EXPECT_TRUE(watched.Ended(10s));
}

// The identity the scan would have taken of a running process.
contracts::ProcessIdentity identityOf(DWORD pid) {
  auto processes = CaptureProcesses();
  // Gives creation time 0 when the lookup fails; callers assert it is above 0 before relying on
  // it.
  if (!processes.ok()) return {static_cast<std::int32_t>(pid), 0};
  const auto row = processes->find(static_cast<std::int32_t>(pid));
  if (row == processes->end()) return {static_cast<std::int32_t>(pid), 0};
  return row->second.Identity();
}

TEST(KillTreeIfCreated, EndsTheTreeOfTheSameProcessAndCountsIt) {
  HelperProcess bystander({L"wait"});
  const std::vector<DWORD> bystanderPids = bystander.WaitForReports(1);
  HelperProcess root({L"tree", L"2", L"2"});
  const std::vector<DWORD> pids = root.WaitForReports(kTreeSize);
  ASSERT_EQ(pids.size(), kTreeSize);
  ASSERT_EQ(bystanderPids.size(), 1u);
  const std::vector<WatchedProcess> members = watch(pids);
  const contracts::ProcessIdentity identity = identityOf(root.pid());
  ASSERT_GT(identity.CreationTimeUtcTicks, 0);

  // The return value counts the members ended, here all 7.
  EXPECT_EQ(KillTreeIfCreated(identity), static_cast<int>(kTreeSize));

  for (const WatchedProcess& member : members) {
    EXPECT_TRUE(member.Ended(10s)) << member.pid() << " still runs";
    EXPECT_EQ(member.ExitCode(), 1u) << member.pid();
  }
  EXPECT_TRUE(IsProcessAlive(static_cast<std::int32_t>(bystanderPids[0])));
}

TEST(KillTreeIfCreated, EndsNothingWhenTheIdentityNamesAnotherProcess) {
  HelperProcess root({L"tree", L"2", L"1"});
  const std::vector<DWORD> pids = root.WaitForReports(3);
  ASSERT_EQ(pids.size(), 3u);
  const std::vector<WatchedProcess> members = watch(pids);
  const contracts::ProcessIdentity real = identityOf(root.pid());
  ASSERT_GT(real.CreationTimeUtcTicks, 0);
  const auto self = static_cast<std::int32_t>(GetCurrentProcessId());
  // Each identity must end nothing: the right ID with a creation time one second later or one tick
  // earlier, this program by full identity or by ID alone, and the invalid IDs 0 and -1.
  const struct {
    const char* name;
    contracts::ProcessIdentity identity;
  } cases[] = {
      {"a later creation (the ID handed out again)", {real.ProcessID, real.CreationTimeUtcTicks + kTicksPerSecond}},
      {"one tick earlier", {real.ProcessID, real.CreationTimeUtcTicks - 1}},
      {"this program itself", identityOf(GetCurrentProcessId())},
      {"this program by its ID alone", {self, 0}},
      {"ID 0", {0, real.CreationTimeUtcTicks}},
      {"a negative ID", {-1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KillTreeIfCreated(c.identity), 0) << c.name;
  }
  // Checked after all cases, so a tree ended by any one of them fails here.
  for (const WatchedProcess& member : members) EXPECT_FALSE(member.Ended(0ms)) << member.pid() << " was ended";
}

TEST(KillTreeIfCreated, FallsBackToTheIDWhenTheCreationTimeIsUnknown) {
  HelperProcess leaf({L"tree", L"2", L"0"});
  const std::vector<DWORD> pids = leaf.WaitForReports(1);
  ASSERT_EQ(pids.size(), 1u);
  const WatchedProcess watched(pids[0]);
  // Creation time 0 means unknown, so the ID alone decides, and the one process is counted.
  EXPECT_EQ(KillTreeIfCreated({static_cast<std::int32_t>(pids[0]), 0}), 1);
  EXPECT_TRUE(watched.Ended(10s));
  // Ended: the same ID now names no live process.
  EXPECT_EQ(KillTreeIfCreated({static_cast<std::int32_t>(pids[0]), 0}), 0);
}

}  // namespace
}  // namespace talvex::winapi
