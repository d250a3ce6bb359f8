// The status list's context menu over the captured row: its entries' state, the close question,
// ending by identity over a fake process table, and the window toast.
#include "ui/status/status_menu.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ui/status/status_model.hpp"
#include "ui/status/status_texts.hpp"

namespace talvex::ui {
namespace {

// Stands for this program's own process ID as passed to the menu functions. Rows carrying it are
// never offered for closing.
constexpr std::int32_t kOwnID = 4242;

// Builds a bare process row with identity {id, ticks}. VM, child and expansion flags are left at
// their defaults.
StatusRow processRow(std::int32_t id, std::int64_t ticks, std::string name) {
  StatusRow row;
  row.Process = {id, ticks};
  row.ProcessName = std::move(name);
  return row;
}

// Expand is enabled only for a row with HasKids, and its title follows Expanded. Close is disabled
// only for the program's own row. Even a missing row leaves close enabled, because closeStepFor
// decides what then happens.
TEST(StatusMenuState, ExpandEntryFollowsTheCapturedRow) {
  StatusRow parent = processRow(1234, 1, "dnplayer.exe");
  parent.HasKids = true;
  StatusRow open = parent;
  open.Expanded = true;
  struct Case {
    const char* name;
    std::optional<StatusRow> row;
    bool enabled;
    std::string_view title;
    bool close;
  };
  const Case cases[] = {
      {"no row", std::nullopt, false, "展开子进程", true},
      {"plain", processRow(5, 1, "a.exe"), false, "展开子进程", true},
      {"folded parent", parent, true, "展开子进程", true},
      {"unfolded parent", open, true, "折叠子进程", true},
      {"own row", processRow(kOwnID, 1, "TALVEX.exe"), false, "展开子进程", false},
  };
  for (const Case& c : cases) {
    const StatusMenuState state = statusMenuState(c.row, kOwnID);
    EXPECT_EQ(state.expandEnabled, c.enabled) << c.name;
    EXPECT_EQ(state.expandTitle, c.title) << c.name;
    EXPECT_EQ(state.closeEnabled, c.close) << c.name;
  }
}

// Going by the cases, a VM row yields only a toast. A process ID of 0 or below, the program's own
// row, or no row yields nothing. Any other process asks for confirmation, naming the process and
// its PID.
TEST(StatusCloseStep, AsksForProcessesOnlyAndToastsForVMs) {
  StatusRow vm = processRow(77, 0, "win10");
  vm.IsVM = true;
  EXPECT_EQ(closeStepFor(vm, kOwnID).kind, CloseStep::Kind::VMToast);
  EXPECT_EQ(closeStepFor(processRow(0, 0, "x"), kOwnID).kind, CloseStep::Kind::Nothing);
  EXPECT_EQ(closeStepFor(processRow(-3, 0, "x"), kOwnID).kind, CloseStep::Kind::Nothing);
  EXPECT_EQ(closeStepFor(processRow(kOwnID, 1, "TALVEX.exe"), kOwnID).kind, CloseStep::Kind::Nothing);
  EXPECT_EQ(closeStepFor(std::nullopt, kOwnID).kind, CloseStep::Kind::Nothing);
  const CloseStep step = closeStepFor(processRow(1234, 1, "dnplayer.exe"), kOwnID);
  EXPECT_EQ(step.kind, CloseStep::Kind::Confirm);
  EXPECT_EQ(step.question, "确定关闭「dnplayer.exe」(PID 1234)？该进程及其子进程将被结束，未保存的数据可能丢失。");
}

// A process table: ID to creation ticks. Ending a tree takes the root out when its ticks match.
struct FakeTable {
  // Maps each live process ID to its creation ticks.
  std::map<std::int32_t, std::int64_t> live;
  // Records every identity the ender was called with, in call order, so a case can tell whether
  // ending was attempted at all.
  std::vector<contracts::ProcessIdentity> asked;
  // The returned lambda captures this, so the table must outlive the TreeEnder it hands out.
  TreeEnder ender() {
    return [this](const contracts::ProcessIdentity& identity) {
      asked.push_back(identity);
      const auto found = live.find(identity.ProcessID);
      // A missing ID returns 0, and so does an ID whose ticks differ. The second case stands for a
      // process ID reused by a newer process, which must not be killed.
      if (found == live.end() || found->second != identity.CreationTimeUtcTicks) return 0;
      live.erase(found);
      return 1;
    };
  }
};

// endRowTree passes the row's identity to the ender. It returns nullopt when something ended and
// the "already exited" toast when the ender reports 0. For the program's own row it never calls
// the ender at all.
TEST(StatusEndRowTree, EndsByIdentityAndToastsWhenNothingEnded) {
  struct Case {
    const char* name;
    std::map<std::int32_t, std::int64_t> live;
    StatusRow row;
    bool asked;
    std::optional<std::string_view> toast;
  };
  const Case cases[] = {
      {"live", {{1234, 9}}, processRow(1234, 9, "a.exe"), true, std::nullopt},
      {"gone", {}, processRow(1234, 9, "a.exe"), true, "该进程已退出，未结束任何进程。"},
      {"reused", {{1234, 10}}, processRow(1234, 9, "a.exe"), true, "该进程已退出，未结束任何进程。"},
      {"own", {{kOwnID, 9}}, processRow(kOwnID, 9, "TALVEX.exe"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh table per case, so "asked" reflects only that case's call.
    FakeTable table{c.live, {}};
    EXPECT_EQ(endRowTree(c.row, kOwnID, table.ender()), c.toast) << c.name;
    EXPECT_EQ(!table.asked.empty(), c.asked) << c.name;
    if (c.asked) {
      EXPECT_EQ(table.asked.front(), c.row.Process) << c.name;
    }
  }
}

// Menu actions must use the row captured when the menu opened. Here a refresh moves another
// process to row 0 while the menu is open, and closing must still ask about and end process {100,
// 1}, leaving {50, 2} alive.
TEST(StatusCapturedRow, ActionsUseTheRowTakenWhenTheMenuOpened) {
  std::optional<engine::Snapshot> snapshot = engine::Snapshot{};
  contracts::AssignmentSnapshot first;
  first.Process = {100, 1};
  first.ProcessName = "first.exe";
  snapshot->assignments = {first};
  StatusSource source;
  source.snapshot = [&snapshot] { return snapshot; };
  source.nodes = [] { return NodeList{}; };
  source.settings = [] { return contracts::ProfileSettings{}; };
  StatusModel model(source, StatusCrashContext{});
  ASSERT_TRUE(model.refresh());

  const std::optional<StatusRow> captured = model.rowAt(0);  // the menu opens on row 0
  contracts::AssignmentSnapshot other;
  other.Process = {50, 2};
  other.ProcessName = "other.exe";
  // The new process comes first, which changes the row signature, so refresh reports a reset.
  snapshot->assignments = {other, first};  // a tick inside the menu puts another process there
  ASSERT_TRUE(model.refresh()->rowsReset);
  ASSERT_EQ(model.rowAt(0)->ProcessName, "other.exe");

  EXPECT_EQ(closeStepFor(captured, kOwnID).question,
            "确定关闭「first.exe」(PID 100)？该进程及其子进程将被结束，未保存的数据可能丢失。");
  FakeTable table{{{100, 1}, {50, 2}}, {}};
  EXPECT_EQ(endRowTree(*captured, kOwnID, table.ender()), std::nullopt);
  EXPECT_EQ(table.live.count(50), 1u);
  EXPECT_EQ(table.live.count(100), 0u);
}

// The shower reports whether a window came forward, and only ID 7 succeeds here. A process ID of 0
// is never passed to the shower but still yields the toast. A missing row yields nothing and also
// skips the shower, so only 7 and 8 are recorded.
TEST(StatusShowRowWindow, ToastsWhenNoWindowCameForward) {
  std::vector<std::uint32_t> shown;
  const WindowShower show = [&shown](std::uint32_t id, std::string_view) {
    shown.push_back(id);
    return id == 7;
  };
  EXPECT_EQ(showRowWindow(processRow(7, 1, "a.exe"), show), std::nullopt);
  EXPECT_EQ(showRowWindow(processRow(8, 1, "b.exe"), show), kNoWindowToast);
  EXPECT_EQ(showRowWindow(processRow(0, 1, "c.exe"), show), kNoWindowToast);
  EXPECT_EQ(showRowWindow(std::nullopt, show), std::nullopt);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{7, 8}));
}

}  // namespace
}  // namespace talvex::ui
