// The application state's operations on nodes and profile over a real store in a temporary folder:
// what each edge case saves, returns and leaves in memory.
#include "ui/state/app_state.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/dateonly.hpp"
#include "contracts/time.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::ProxyMode;
using test::IDsOf;
using test::Node;
using test::StateRig;

std::vector<NodeRecord> threeNodes() { return {Node("1"), Node("2"), Node("3")}; }

// The minutes are widened to 64 bits before the multiply; 20 minutes becomes 1,200,000,000,000 ns,
// which would overflow 32-bit arithmetic.
contracts::Time minutesAgo(int minutes) {
  contracts::Time time = contracts::Now();
  time.unixNanos -= std::int64_t{minutes} * 60'000'000'000;
  return time;
}

// A 20-minute-old result is cleared on load while a 1-minute-old one is kept, so the freshness
// limit lies between the two.
TEST(AppStateNew, LoadsTheStoredNodesAndClearsStaleResults) {
  StateRig rig;
  NodeRecord stale = Node("1");
  stale.LastHealth = "正常";
  stale.LastLatencyMs = 120;
  stale.LastCheckedAt = minutesAgo(20);
  NodeRecord fresh = Node("2");
  fresh.LastHealth = "正常";
  fresh.LastLatencyMs = 80;
  fresh.LastCheckedAt = minutesAgo(1);
  // Seed writes the nodes to the store before the state is opened, so they are read by New.
  rig.Seed({stale, fresh});

  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_NE(state, nullptr);
  NodeList nodes = state->Nodes();
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ((*nodes)[0].LastHealth, "未验证");
  EXPECT_FALSE((*nodes)[0].LastLatencyMs.has_value());
  EXPECT_EQ((*nodes)[1].LastHealth, "正常");
  EXPECT_EQ((*nodes)[1].LastLatencyMs, 80);
  // Status texts are filled once per commit.
  EXPECT_EQ((*nodes)[0].StatusShort, "未验证");
  EXPECT_EQ((*nodes)[1].StatusShort, "正常");
  EXPECT_EQ(state->Runtime(), nullptr);
  EXPECT_TRUE(state->AssignedProcessIDs().empty());
  EXPECT_FALSE(state->Job().has_value());
}

TEST(AppStateNew, ReturnsTheStoresErrorForAnUnreadableStateFile) {
  StateRig rig;
  // Malformed JSON in the state file makes New fail, and the error message carries the store's
  // read-failure prefix.
  talvex::test::WriteFile(rig.StatePath(), "{ not json");
  contracts::Result<std::unique_ptr<AppState>> state = AppState::New(rig.Options());
  ASSERT_FALSE(state.ok());
  EXPECT_TRUE(state.error().message().starts_with("读取状态文件失败")) << state.error().message();
}

TEST(AppStateNodes, EveryCallerSharesOneListUntilTheNextCommit) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
  NodeList first = state->Nodes();
  // Nodes() hands every caller the same list until a commit, so pointer equality shows whether a
  // commit happened.
  EXPECT_EQ(state->Nodes(), first);
  ASSERT_TRUE(state->SetEnabled({"2"}, false).ok());
  NodeList second = state->Nodes();
  EXPECT_NE(second, first);
  // The commit published a new list and left the old one as it was, with recomputed status texts
  // only in the new one.
  EXPECT_TRUE((*first)[1].Enabled) << "a kept list never changes";
  EXPECT_FALSE((*second)[1].Enabled);
  EXPECT_EQ((*second)[1].StatusShort, "已停用");
}

TEST(AppStateSetMode, RefusesModesOutsideZeroToThreeAndSavesOnlyAChange) {
  struct Case {
    std::int32_t mode;
    std::string error;  // empty: succeeds
    bool saves;
  };
  // Valid modes are 0..3; setting the current mode (3, kVM by default) is accepted but saves
  // nothing, and out-of-range values are refused with the value in the message.
  const Case cases[] = {
      {3, "", false},  // the default profile's mode
      {4, "无效的代理模式: 4", false},
      {-1, "无效的代理模式: -1", false},
      {1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    // Saving the profile first creates the state file, so the byte comparison can detect whether
    // SetMode wrote anything.
    ASSERT_TRUE(state->SaveSettings(state->Settings()).ok());
    const std::string before = rig.FileBytes();
    contracts::Status result = state->SetMode(c.mode);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.error);
    }
    EXPECT_EQ(rig.FileBytes() != before, c.saves);
    // Only the case that saves changes the mode; every other case must still show the default kVM,
    // both in memory and on disk.
    const auto want = c.saves ? static_cast<ProxyMode>(c.mode) : ProxyMode::kVM;
    EXPECT_EQ(state->Settings().Mode, want);
    EXPECT_EQ(rig.Stored().Settings.Mode, want);
  }
}

TEST(AppStateSaveSettings, NormalisesTheProfileItKeepsAndStores) {
  struct Case {
    std::string name;
    std::function<void(ProfileSettings&)> edit;
    std::function<void(const ProfileSettings&)> check;
  };
  // Windows per node is clamped to 1..10, an unknown mode becomes kSequential, IsActive is forced
  // on, and rules naming missing nodes are kept; each is checked in memory and on disk.
  const std::vector<Case> cases = {
      {"windows 0", [](ProfileSettings& p) { p.WindowsPerNode = 0; },
       [](const ProfileSettings& p) { EXPECT_EQ(p.WindowsPerNode, 1); }},
      {"windows 11", [](ProfileSettings& p) { p.WindowsPerNode = 11; },
       [](const ProfileSettings& p) { EXPECT_EQ(p.WindowsPerNode, 10); }},
      {"mode 7", [](ProfileSettings& p) { p.Mode = static_cast<ProxyMode>(7); },
       [](const ProfileSettings& p) { EXPECT_EQ(p.Mode, ProxyMode::kSequential); }},
      {"inactive", [](ProfileSettings& p) { p.IsActive = false; },
       [](const ProfileSettings& p) { EXPECT_TRUE(p.IsActive); }},
      {"rules naming missing nodes", [](ProfileSettings& p) { p.VMRules = {{"vm-a", "42"}}; },
       [](const ProfileSettings& p) {
         ASSERT_EQ(p.VMRules.size(), 1u);
         EXPECT_EQ(p.VMRules[0].NodeID, "42");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    ProfileSettings profile = state->Settings();
    c.edit(profile);
    ASSERT_TRUE(state->SaveSettings(profile).ok());
    c.check(state->Settings());
    c.check(rig.Stored().Settings);
  }
}

// Each profile save with a program path makes one autostart call, with the flag taken from
// StartUIWithWindows: the first save enables it and the second disables it.
TEST(AppStateSaveSettings, WritesTheRunValueOnlyWithAProgramPath) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ProfileSettings profile = state->Settings();
  profile.StartUIWithWindows = true;
  ASSERT_TRUE(state->SaveSettings(profile).ok());
  profile.StartUIWithWindows = false;
  ASSERT_TRUE(state->SaveSettings(profile).ok());
  std::vector<test::AutoStartCall> calls = rig.AutoStarts();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "TALVEX");
  EXPECT_EQ(calls[0].executable, rig.executable);
  EXPECT_TRUE(calls[0].enable);
  EXPECT_FALSE(calls[1].enable);

  // With the executable path empty, the save still succeeds but makes no autostart call, so the
  // count stays at 2.
  rig.executable.clear();
  ASSERT_TRUE(state->SaveSettings(profile).ok());
  EXPECT_EQ(rig.AutoStarts().size(), 2u);
}

TEST(AppStateSaveWindowPlacement, NoneChangesNothingAndAPlacementIsStored) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  // Saving no placement writes nothing, so the state file is not even created.
  ASSERT_TRUE(state->SaveWindowPlacement(std::nullopt).ok());
  EXPECT_FALSE(talvex::test::Exists(rig.StatePath()));
  contracts::WindowPlacement placement{10, 20, 900, 600, "\\\\.\\DISPLAY1", true};
  ASSERT_TRUE(state->SaveWindowPlacement(placement).ok());
  EXPECT_EQ(state->Settings().WindowPlacement, placement);
  EXPECT_EQ(rig.Stored().Settings.WindowPlacement, placement);
}

TEST(AppStateSetEnabled, SavesOnlyWhenAFlagChanges) {
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    bool flag;
    bool saves;
    std::vector<bool> want;
  };
  // IDs are trimmed (" 2 " matches node 2), blank and unknown IDs are skipped, and duplicates act
  // once; when no flag changes, the list stays the same object and the file is not rewritten.
  const Case cases[] = {
      {"no IDs", {}, false, false, {true, true, true}},
      {"blank IDs", {" ", ""}, false, false, {true, true, true}},
      {"no match", {"9", "abc", "-1"}, false, false, {true, true, true}},
      {"no change", {"1", "2"}, true, false, {true, true, true}},
      {"padded ID", {" 2 "}, false, true, {true, false, true}},
      {"duplicates", {"3", "3", " 3"}, false, true, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
    NodeList before = state->Nodes();
    const std::string bytes = rig.FileBytes();
    ASSERT_TRUE(state->SetEnabled(c.ids, c.flag).ok());
    EXPECT_EQ(state->Nodes() != before, c.saves);
    EXPECT_EQ(rig.FileBytes() != bytes, c.saves);
    std::vector<bool> flags;
    for (const NodeRecord& node : rig.Stored().Nodes) flags.push_back(node.Enabled);
    EXPECT_EQ(flags, c.want);
  }
}

TEST(AppStateDeleteNodes, RemovesThenRenumbersAndSavesEvenWithoutAMatch) {
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    bool saves;
    std::vector<std::string> wantHostsOf;  // the old IDs left, in order
  };
  // Blank IDs alone commit nothing, but unknown IDs still commit and save an unchanged list;
  // survivors are renumbered from 1 in order and keep their endpoints.
  const Case cases[] = {
      {"blanks", {" ", "\t"}, false, {"1", "2", "3"}},
      {"no match", {"9", "x"}, true, {"1", "2", "3"}},
      {"2 of 1, 2, 3", {"2"}, true, {"1", "3"}},
      {"duplicates and padding", {"2", " 2 ", "2"}, true, {"1", "3"}},
      {"every node", {"1", "2", "3"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
    NodeList before = state->Nodes();
    ASSERT_TRUE(state->DeleteNodes(c.ids).ok());
    NodeList after = state->Nodes();
    EXPECT_EQ(after != before, c.saves);
    std::vector<std::string> wantIDs;
    for (std::size_t i = 0; i < c.wantHostsOf.size(); ++i) wantIDs.push_back(std::to_string(i + 1));
    EXPECT_EQ(IDsOf(after), wantIDs);
    ASSERT_EQ(after->size(), c.wantHostsOf.size());
    for (std::size_t i = 0; i < after->size(); ++i) {
      // The old position is the old ID minus 1; in "2 of 1, 2, 3", after[1] came from old ID "3",
      // so it is compared with before[2].
      const std::size_t old = std::stoul(c.wantHostsOf[i]) - 1;
      EXPECT_EQ((*after)[i].Port, (*before)[old].Port) << "node " << (*after)[i].ID;
    }
    EXPECT_EQ(rig.Stored().Nodes.size(), c.wantHostsOf.size());
  }
}

TEST(AppStateDeleteNodes, VMRulesFollowTheRenumbering) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
  ProfileSettings profile = state->Settings();
  // vm-c's ID is padded, vm-d names no node, and vm-e names a node that does not exist.
  profile.VMRules = {{"vm-a", "1"}, {"vm-b", "2"}, {"vm-c", " 3 "}, {"vm-d", ""}, {"vm-e", "7"}};
  ASSERT_TRUE(state->SaveSettings(profile).ok());

  ASSERT_TRUE(state->DeleteNodes({"2"}).ok());

  // vm-b's node is gone, vm-c's node is now 2, vm-e named no node at all.
  const std::vector<contracts::VMRule> want = {{"vm-a", "1"}, {"vm-c", "2"}, {"vm-d", ""}};
  EXPECT_EQ(state->Settings().VMRules, want);
  EXPECT_EQ(rig.Stored().Settings.VMRules, want);

  // Deleting nodes 1 and 2 drops both remaining rules that name a node, which leaves only the
  // empty one.
  ASSERT_TRUE(state->DeleteNodes({"1", "2"}).ok());
  const std::vector<contracts::VMRule> none = {{"vm-d", ""}};
  EXPECT_EQ(rig.Stored().Settings.VMRules, none);
}

TEST(AppStateSetExpiry, ReturnsTheCountAndSavesOnlyAChange) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
  NodeList before = state->Nodes();

  // A "set" with an empty date changes no node: it returns 0 and commits no new list.
  contracts::Result<std::int32_t> none = state->SetExpiry({"1", "2"}, "set", "", 0, 0);
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(state->Nodes(), before);

  // " 1" is trimmed to match node 1; nodes 1 and 3 are counted, and node 2 is left without an
  // expiry.
  contracts::Result<std::int32_t> set = state->SetExpiry({" 1", "3"}, "set", "2030-01-31", 0, 0);
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(*set, 2);
  std::vector<NodeRecord> stored = rig.Stored().Nodes;
  EXPECT_EQ(stored[0].ExpiresOn, (contracts::DateOnly{2030, 1, 31}));
  EXPECT_FALSE(stored[1].ExpiresOn.has_value());

  // A date without zero padding is refused.
  contracts::Result<std::int32_t> bad = state->SetExpiry({"1"}, "set", "2030-1-31", 0, 0);
  EXPECT_FALSE(bad.ok());
}

TEST(AppStateImportNodes, AppendsAndReturnsTheImportedIDs) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
  // Nodes with empty IDs get the next free IDs after the existing three, and those IDs are
  // returned.
  contracts::Result<std::vector<std::string>> ids = state->ImportNodes({Node(""), Node("")});
  ASSERT_TRUE(ids.ok()) << ids.error().message();
  EXPECT_EQ(*ids, (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(rig.Stored().Nodes.size(), 5u);
}

TEST(AppStateImportNodes, AnExistingEndpointIsRefusedAndNothingStored) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  std::vector<NodeRecord> nodes = threeNodes();
  nodes[1].Host = "node.example";
  ASSERT_TRUE(state->SaveNodes(nodes).ok());
  NodeList before = state->Nodes();
  const std::string bytes = rig.FileBytes();
  // The host differs only in case and padding, and the port is the same, so it counts as the
  // existing endpoint; the error numbers it 4, after the three stored nodes.
  NodeRecord again = Node("", static_cast<std::uint16_t>(nodes[1].Port), "  NODE.Example ");

  contracts::Result<std::vector<std::string>> ids = state->ImportNodes({again});

  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error().message(), "第 4 个节点重复。");
  EXPECT_EQ(state->Nodes(), before);
  EXPECT_EQ(rig.FileBytes(), bytes);
}

TEST(AppStateSaveNodes, RefusesABadListAndResetsNewAndChangedEndpoints) {
  StateRig rig;
  std::vector<NodeRecord> nodes = threeNodes();
  for (NodeRecord& node : nodes) {
    node.LastHealth = "正常";
    node.LastLatencyMs = 50;
    node.LastCheckedAt = contracts::Now();
  }
  // The seeded results are fresh, so they survive loading.
  rig.Seed(nodes);
  std::unique_ptr<AppState> state = rig.Open();

  std::vector<NodeRecord> blank = *state->Nodes();
  blank[2].Host = "  ";
  contracts::Status refused = state->SaveNodes(blank);
  ASSERT_FALSE(refused.ok());
  // A blank host is refused, with the error naming the node's 1-based position.
  EXPECT_EQ(refused.error().message(), "第 3 个节点地址或端口无效。");

  std::vector<NodeRecord> edited = *state->Nodes();
  // Changing node 2's port resets its result, while node 1, which is unchanged, keeps its own; the
  // appended node gets ID 4 and is untested despite the health text it carries.
  edited[1].Port += 1;
  NodeRecord added = Node("");
  added.LastHealth = "正常";
  edited.push_back(added);
  ASSERT_TRUE(state->SaveNodes(edited).ok());
  NodeList after = state->Nodes();
  ASSERT_EQ(after->size(), 4u);
  EXPECT_EQ((*after)[0].LastHealth, "正常");
  EXPECT_EQ((*after)[1].LastHealth, "未验证");
  EXPECT_FALSE((*after)[1].LastLatencyMs.has_value());
  EXPECT_EQ((*after)[3].ID, "4");
  EXPECT_EQ((*after)[3].LastHealth, "未验证");
}

TEST(AppStateFailingSave, ANodeSaveThatCannotBeWrittenLeavesTheListAsItWas) {
  struct Case {
    std::string name;
    bool protectFails;  // else the state file's folder is gone
    std::function<contracts::Status(AppState&)> run;
    std::string errorPrefix;
  };
  // Turns a Result into a Status so that calls returning counts or IDs fit the shared run
  // signature.
  auto statusOf = [](auto result) -> contracts::Status {
    if (!result) return result.error();
    return {};
  };
  // The first two cases fail because password encryption fails; the rest fail because the state
  // file's folder is blocked. An empty prefix accepts any error message.
  const std::vector<Case> cases = {
      {"SaveNodes with a new password", true,
       [](AppState& s) {
         std::vector<NodeRecord> nodes = *s.Nodes();
         nodes[1].Password = "new secret";
         return s.SaveNodes(nodes);
       },
       "密码加密失败，已中止写入"},
      {"ImportNodes of a node with a password", true,
       [&](AppState& s) {
         NodeRecord node = Node("");
         node.Password = "imported secret";
         return statusOf(s.ImportNodes({node}));
       },
       "密码加密失败，已中止写入"},
      {"SaveNodes", false, [](AppState& s) { return s.SaveNodes(threeNodes()); }, ""},
      {"SetEnabled", false, [](AppState& s) { return s.SetEnabled({"1"}, false); }, ""},
      {"DeleteNodes", false, [](AppState& s) { return s.DeleteNodes({"2"}); }, ""},
      {"SetExpiry", false, [&](AppState& s) { return statusOf(s.SetExpiry({"1"}, "extend", "", 30, 0)); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    std::vector<NodeRecord> nodes = threeNodes();
    nodes[0].Password = "secret";
    ASSERT_TRUE(state->SaveNodes(nodes).ok());
    ProfileSettings profile = state->Settings();
    // A rule on node 3 would be renumbered by a successful delete of node 2, so an unchanged rule
    // shows the failed delete kept the profile too.
    profile.VMRules = {{"vm", "3"}};
    ASSERT_TRUE(state->SaveSettings(profile).ok());
    NodeList before = state->Nodes();
    const std::string bytes = rig.FileBytes();
    if (c.protectFails) {
      rig.failProtect = true;
    } else {
      rig.BlockFolder();
    }

    contracts::Status result = c.run(*state);

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message().starts_with(c.errorPrefix)) << result.error().message();
    // After a failed save, the published list is still the same object, and the VM rules are
    // unchanged.
    EXPECT_EQ(state->Nodes(), before);
    EXPECT_EQ(state->Settings().VMRules, profile.VMRules);
    if (c.protectFails) {
      // When encryption fails, the file is not touched at all.
      EXPECT_EQ(rig.FileBytes(), bytes);
    } else {
      rig.UnblockFolder();
    }
  }
}

TEST(AppStateFailingSave, AProfileSaveThatFailsKeepsTheNewProfileInMemory) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(threeNodes()).ok());
  // In contrast to node saves, a failed profile save keeps the new profile in memory.
  rig.BlockFolder();

  ProfileSettings profile = state->Settings();
  profile.WindowsPerNode = 4;
  profile.StartUIWithWindows = true;
  contracts::Status saved = state->SaveSettings(profile);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(state->Settings().WindowsPerNode, 4);
  // The autostart value is not touched when the profile could not be stored.
  EXPECT_TRUE(rig.AutoStarts().empty()) << "the Run value follows a stored profile only";
  EXPECT_FALSE(state->SetMode(1).ok());
  // SetMode(1) reports the failed save, yet the in-memory mode is already kBinding.
  EXPECT_EQ(state->Settings().Mode, ProxyMode::kBinding);
  EXPECT_FALSE(state->SaveWindowPlacement(contracts::WindowPlacement{}).ok());
  // The failed placement save still leaves a placement set in memory.
  EXPECT_TRUE(state->Settings().WindowPlacement.has_value());
}

}  // namespace
}  // namespace talvex::ui
