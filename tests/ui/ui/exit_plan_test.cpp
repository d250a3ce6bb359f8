// The exit plan: which assigned processes the confirmed close ends, and that an ID handed to
// another process since the scan ends nothing, because the plan keeps each identity whole.
#include "ui/ui/exit_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace talvex::ui {
namespace {

using contracts::ProcessIdentity;

constexpr std::int32_t kOwnPid = 4242;

TEST(ExitPlan, KeepsEachForeignIdentityOnceInOrder) {
  struct Case {
    const char* name;
    std::vector<ProcessIdentity> assigned;
    std::vector<ProcessIdentity> want;
  };
  const Case cases[] = {
      {"nothing assigned", {}, {}},
      {"two emulators", {{100, 5}, {200, 6}}, {{100, 5}, {200, 6}}},
      {"ID 0 is no process", {{0, 5}, {100, 5}}, {{100, 5}}},
      {"negative IDs are no process", {{-1, 0}, {100, 5}}, {{100, 5}}},
      {"this program, with or without its time", {{kOwnPid, 9}, {kOwnPid, 0}, {100, 5}}, {{100, 5}}},
      {"the same identity twice", {{100, 5}, {100, 5}}, {{100, 5}}},
      {"a reused ID stays with its own time", {{100, 5}, {100, 7}}, {{100, 5}, {100, 7}}},
      {"an unknown time is kept", {{100, 0}}, {{100, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitPlan(c.assigned, kOwnPid), c.want) << c.name;
  }
}

// The system as the tree ender sees it: the live processes, ID to creation time, each ending only
// the process that still carries the identity's time (KillTreeIfCreated's rule).
struct FakeSystem {
  std::map<std::int32_t, std::int64_t> live;
  std::vector<std::int32_t> ended;

  int endTree(const ProcessIdentity& identity) {
    const auto process = live.find(identity.ProcessID);
    if (process == live.end()) return 0;
    if (identity.CreationTimeUtcTicks != 0 && identity.CreationTimeUtcTicks != process->second) return 0;
    ended.push_back(identity.ProcessID);
    live.erase(process);
    return 1;
  }
};

TEST(EndProcessTrees, EndsOnlyProcessesThatStillCarryTheirIdentity) {
  FakeSystem system;
  // 300's emulator exited while the box was open and a browser got its ID.
  system.live = {{100, 5}, {200, 6}, {300, 99}, {kOwnPid, 1}};
  const std::vector<ProcessIdentity> assigned{{100, 5}, {300, 8}, {kOwnPid, 1}, {0, 0}, {200, 0}};
  const std::vector<ProcessIdentity> plan = exitPlan(assigned, kOwnPid);
  const int ended = endProcessTrees(plan, [&system](const ProcessIdentity& identity) { return system.endTree(identity); });
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(system.ended, (std::vector<std::int32_t>{100, 200}));
  EXPECT_TRUE(system.live.contains(300)) << "the process that took a reused ID was ended";
  EXPECT_TRUE(system.live.contains(kOwnPid));
}

TEST(EndProcessTrees, SumsWhatEachTreeEnded) {
  const std::vector<ProcessIdentity> plan{{1, 1}, {2, 2}, {3, 3}};
  std::vector<std::int32_t> asked;
  const int ended = endProcessTrees(plan, [&asked](const ProcessIdentity& identity) {
    asked.push_back(identity.ProcessID);
    return identity.ProcessID == 2 ? 0 : 3;  // a root with two children, twice
  });
  EXPECT_EQ(ended, 6);
  EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(endProcessTrees({}, [](const ProcessIdentity&) { return 1; }), 0);
}

}  // namespace
}  // namespace talvex::ui
