/*
 * Drives AllocationEngine through Decide, Commit, Remove, UpdateTraffic, SetVMRules, Clear and
 * RemapNodeIDs, the way a process scan would. Decide picks a node, direct passage or a block for
 * one process snapshot under the profile settings and node list. Commit stores the assignment that
 * later decisions count against, so tests that need earlier choices to count go through
 * decideAndCommit. Assignments returns the stored rows in commit order, which later tests read
 * back to check state, traffic, rules and renumbering.
 */
#include "core/allocation_engine.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include "support/node_record.hpp"

namespace talvex::core {
namespace {

using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::ProxyMode;

constexpr const char* kTarget = "MEmuHeadless.exe";

// Builds a node, enabled by default, whose host is derived from the id; numbers is the
// simulator-number text that binding mode reads.
NodeRecord node(std::string id, bool enabled = true, std::string numbers = "") {
  NodeRecord n = test::MakeNode({.id = id, .enabled = enabled, .host = "10.0.0." + id, .port = 1080});
  n.SimulatorNumbers = std::move(numbers);
  return n;
}

// A snapshot with the target executable name by default; ticks is the creation time that, together
// with the pid, forms the process identity.
ProcessSnapshot process(std::int32_t pid, std::string name = kTarget, std::int32_t parent = 0,
                        std::int64_t ticks = 1000, std::string commandLine = "") {
  return {pid, parent, ticks, std::move(name), std::move(commandLine)};
}

// A profile with the given window limit and mode, sequential by default; every other field keeps
// its ProfileSettings default.
ProfileSettings settings(std::int32_t windowsPerNode = 1, ProxyMode mode = ProxyMode::kSequential) {
  ProfileSettings s;
  s.Mode = mode;
  s.WindowsPerNode = windowsPerNode;
  return s;
}

// Decides and, for a node, commits: one step of a scan.
Decision decideAndCommit(AllocationEngine& engine, const ProcessSnapshot& p, const ProfileSettings& s,
                         const std::vector<NodeRecord>& nodes) {
  Decision d = engine.Decide(p, s, nodes);
  // Only a node decision is committed, so Direct and Block store nothing; 7 is the detection
  // latency kept with the row.
  if (d.kind == DecisionKind::UseNode) engine.Commit(p, *d.node, 7);
  return d;
}

// A dash stands for no node, which keeps the ordering checks readable.
std::string nodeOf(const Decision& d) { return d.node ? d.node->ID : std::string("-"); }

TEST(AllocationEngineLimit, ClampsWindowsPerNodeToOneThroughTen) {
  struct {
    std::int32_t windowsPerNode;
    int wantAssigned;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {3, 3}, {10, 10}, {25, 10}};
  // Twenty target processes compete for one node, so the count that get it equals the clamped
  // limit: -5 and 0 become 1, 25 becomes 10, and values in range stay.
  for (const auto& c : cases) {
    AllocationEngine engine;
    std::vector<NodeRecord> nodes = {node("1")};
    int assigned = 0;
    for (int pid = 1; pid <= 20; ++pid) {
      if (decideAndCommit(engine, process(pid), settings(c.windowsPerNode), nodes).kind ==
          DecisionKind::UseNode) {
        ++assigned;
      }
    }
    EXPECT_EQ(assigned, c.wantAssigned) << "WindowsPerNode " << c.windowsPerNode;
  }
}

TEST(AllocationEngineSequential, SecondTargetFindsNoFreeNode) {
  struct {
    bool blockLocalIP;
    DecisionKind wantKind;
    const char* wantReason;
  } cases[] = {
      {false, DecisionKind::Direct, "没有可用节点。"},
      {true, DecisionKind::Block, "没有可用节点，严格阻断本地 IP。"},
  };
  // With the only node full, the second process goes direct unless BlockLocalIP is set, in which
  // case it is blocked; either way no node is attached.
  for (const auto& c : cases) {
    AllocationEngine engine;
    std::vector<NodeRecord> nodes = {node("1")};
    ProfileSettings s = settings(1);
    s.BlockLocalIP = c.blockLocalIP;
    Decision first = decideAndCommit(engine, process(100), s, nodes);
    EXPECT_EQ(first.kind, DecisionKind::UseNode);
    EXPECT_EQ(nodeOf(first), "1");
    EXPECT_EQ(first.reason, "按顺序分配节点。");
    Decision second = engine.Decide(process(200), s, nodes);
    EXPECT_EQ(second.kind, c.wantKind);
    EXPECT_FALSE(second.node.has_value());
    EXPECT_EQ(second.reason, c.wantReason);
  }
}

TEST(AllocationEngineSequential, HandsOutByNumberThenUnnumberedAndNeverDisabled) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("10"), node("9"), node("1", false), node("x"), node("2")};
  std::vector<std::string> order;
  // Enabled nodes go out by ascending numeric id, 2, 9, 10, so 10 does not sort as text before 9;
  // the non-numeric x comes after them, disabled 1 never comes, and the fifth process finds
  // nothing.
  for (int pid = 1; pid <= 5; ++pid) order.push_back(nodeOf(decideAndCommit(engine, process(pid), settings(1), nodes)));
  EXPECT_EQ(order, (std::vector<std::string>{"2", "9", "10", "x", "-"}));
}

TEST(AllocationEngineDecide, AssignedProcessGoesDirect) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2")};
  decideAndCommit(engine, process(5), settings(), nodes);
  // Deciding again for a committed identity goes direct instead of taking a second window.
  Decision again = engine.Decide(process(5), settings(), nodes);
  EXPECT_EQ(again.kind, DecisionKind::Direct);
  EXPECT_EQ(again.reason, "进程已经分配。");
  // The same process ID with another creation time is another process.
  EXPECT_EQ(nodeOf(engine.Decide(process(5, kTarget, 0, 2000), settings(), nodes)), "2");
}

TEST(AllocationEngineDecide, IgnoresConsoleHostsInEveryMode) {
  const char* names[] = {"CONHOST.EXE", "C:\\Chrome\\crashpad_handler.exe"};
  ProxyMode modes[] = {ProxyMode::kSequential, ProxyMode::kBinding, ProxyMode::kCustom};
  for (ProxyMode mode : modes) {
    for (const char* name : names) {
      AllocationEngine engine;
      std::vector<NodeRecord> nodes = {node("1", true, "1")};
      ProfileSettings s = settings(1, mode);
      s.CustomProcessNames = {name};
      decideAndCommit(engine, process(1), s, nodes);  // a parent it could inherit from
      // Even with the console host named in the custom list and a proxied parent to inherit from,
      // the name check wins; the two names show it ignores case and accepts a full path.
      Decision d = engine.Decide(process(2, name, 1), s, nodes);
      EXPECT_EQ(d.kind, DecisionKind::Direct) << name;
      EXPECT_EQ(d.reason, "系统控制台宿主不需要单独代理。") << name;
    }
  }
}

TEST(AllocationEngineDecide, OrdinaryProcessGoesDirect) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1")};
  // A name outside the target list with no proxied parent goes direct.
  Decision d = engine.Decide(process(1, "chrome.exe"), settings(), nodes);
  EXPECT_EQ(d.kind, DecisionKind::Direct);
  EXPECT_EQ(d.reason, "不是目标进程或已代理进程的子进程。");
}

TEST(AllocationEngineDecide, EmptyCustomListTargetsNothing) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1")};
  // Custom mode with an empty list targets nothing, not even the executable that sequential mode
  // targets.
  Decision d = engine.Decide(process(1), settings(1, ProxyMode::kCustom), nodes);
  EXPECT_EQ(d.reason, "不是目标进程或已代理进程的子进程。");
}

TEST(AllocationEngineInheritance, ChildTakesParentsFullNodeWithoutUsingAWindow) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2")};
  ProfileSettings s = settings(2);
  decideAndCommit(engine, process(10), s, nodes);
  // The child is a different executable, links through ParentProcessID 10, and was created after
  // the parent, 1001 against 1000.
  Decision child = decideAndCommit(engine, process(11, "helper.exe", 10, 1001), s, nodes);
  EXPECT_EQ(child.kind, DecisionKind::UseNode);
  EXPECT_EQ(nodeOf(child), "1");
  EXPECT_EQ(child.reason, "继承父进程节点。");
  // Node 1 serves the parent and its child but has used one window of two.
  EXPECT_EQ(nodeOf(decideAndCommit(engine, process(20), s, nodes)), "1");
  // Now full, yet a further child of the first parent still inherits it.
  EXPECT_EQ(nodeOf(decideAndCommit(engine, process(30), s, nodes)), "2");
  // Process 12 is the target executable itself, yet as the parent's child it inherits node 1
  // instead of counting against the full limit.
  EXPECT_EQ(nodeOf(decideAndCommit(engine, process(12, kTarget, 10, 1002), s, nodes)), "1");
}

TEST(AllocationEngineInheritance, IndependentSubprocessesAreDecidedOnTheirOwnAndCount) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2")};
  ProfileSettings s = settings(2);
  s.SubprocessIndependentIP = true;
  decideAndCommit(engine, process(10), s, nodes);
  // With independent subprocesses nothing is inherited: a non-target child goes direct, and a
  // target child takes a window of its own, filling node 1 so that process 20 moves to node 2.
  Decision helper = engine.Decide(process(11, "helper.exe", 10, 1001), s, nodes);
  EXPECT_EQ(helper.reason, "不是目标进程或已代理进程的子进程。");
  Decision child = decideAndCommit(engine, process(12, kTarget, 10, 1002), s, nodes);
  EXPECT_EQ(child.reason, "按顺序分配节点。");
  EXPECT_EQ(nodeOf(child), "1");
  EXPECT_EQ(nodeOf(decideAndCommit(engine, process(20), s, nodes)), "2");
}

TEST(AllocationEngineInheritance, ParentsDisabledNodeMeansAFreshDecision) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2")};
  decideAndCommit(engine, process(10), settings(), nodes);
  // Disabling the parent's node after the commit means the child cannot inherit it, so each child
  // is judged as a new process and the target one falls to node 2.
  nodes[0].Enabled = false;
  EXPECT_EQ(engine.Decide(process(11, "helper.exe", 10, 1001), settings(), nodes).reason,
            "不是目标进程或已代理进程的子进程。");
  Decision target = engine.Decide(process(12, kTarget, 10, 1001), settings(), nodes);
  EXPECT_EQ(target.reason, "按顺序分配节点。");
  EXPECT_EQ(nodeOf(target), "2");
}

TEST(AllocationEngineInheritance, DependsOnCreationOrder) {
  struct {
    std::int64_t parentTicks;
    std::int64_t childTicks;
    bool inherits;
  } cases[] = {
      {1000, 1000, true}, {1000, 1500, true}, {2000, 1500, false}, {0, 1500, true}, {2000, 0, true}, {-1, 5, true},
  };
  // A child inherits only when it was not created before its parent; in these rows a zero or
  // negative time on either side does not stop inheritance, while 2000 against 1500 does.
  for (const auto& c : cases) {
    AllocationEngine engine;
    std::vector<NodeRecord> nodes = {node("1")};
    decideAndCommit(engine, process(10, kTarget, 0, c.parentTicks), settings(), nodes);
    Decision d = engine.Decide(process(11, "helper.exe", 10, c.childTicks), settings(), nodes);
    EXPECT_EQ(d.kind == DecisionKind::UseNode, c.inherits) << c.parentTicks << " / " << c.childTicks;
  }
}

TEST(AllocationEngineInheritance, RemovedParentLeavesItsChildUsingAWindow) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2")};
  decideAndCommit(engine, process(10), settings(1), nodes);
  decideAndCommit(engine, process(11, "helper.exe", 10, 1001), settings(1), nodes);
  // With the parent gone, the child's row has no parent to lean on and uses node 1's window, so
  // the limit of one sends process 20 to node 2.
  engine.Remove(process(10).Identity());
  EXPECT_EQ(nodeOf(engine.Decide(process(20), settings(1), nodes)), "2");
}

// One binding-mode scenario: the process name and command line the number is read from, the node
// list, and the expected outcome.
struct BindingCase {
  const char* label;
  std::string name;
  std::string commandLine;
  std::vector<NodeRecord> nodes;
  int preassigned;  // targets already bound to the node before the decision
  DecisionKind wantKind;
  std::string wantNode;
  std::string wantReason;
};

// Prints only the label, so a failing parameter is named instead of dumped.
void PrintTo(const BindingCase& c, std::ostream* os) { *os << c.label; }

class AllocationEngineBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(AllocationEngineBinding, PicksOnlyTheBoundNode) {
  const BindingCase& c = GetParam();
  AllocationEngine engine;
  ProfileSettings s = settings(1, ProxyMode::kBinding);
  // Preassigned rows go straight to the last node under distinct pids, filling its windows before
  // the tested process asks.
  for (int i = 0; i < c.preassigned; ++i) {
    ProcessSnapshot other = process(1 + i, c.name, 0, 1000, c.commandLine);
    engine.Commit(other, c.nodes.back(), 0);
  }
  Decision d = engine.Decide(process(100, c.name, 0, 1000, c.commandLine), s, c.nodes);
  EXPECT_EQ(d.kind, c.wantKind) << c.label;
  EXPECT_EQ(nodeOf(d), c.wantNode) << c.label;
  EXPECT_EQ(d.reason, c.wantReason) << c.label;
}

const char* const kMuMu = "MuMuNxDevice.exe";

// Binding mode reads the number from -v or from the end of the --comment value, then looks it up
// in each enabled node's number list, written as ranges or separated by commas, semicolons and
// blanks. Numbers match as text, -v 0 blocks even though a node lists 0, a full bound node blocks,
// and several bound nodes go to the lowest numeric id; each failure here blocks instead of going
// direct.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocationEngineBinding,
    ::testing::Values(
        BindingCase{"device option", kMuMu, "x -v 3", {node("1", true, "1-2"), node("2", true, "3")}, 0,
                    DecisionKind::UseNode, "2", "绑定模拟器编号 3。"},
        BindingCase{"separators", kMuMu, "x -v 3", {node("1", true, " 1, 2;\t3 ")}, 0, DecisionKind::UseNode,
                    "1", "绑定模拟器编号 3。"},
        BindingCase{"option zero", kMuMu, "x -v 0", {node("1", true, "0")}, 0, DecisionKind::Block, "-",
                    "无法识别模拟器编号，已阻断（绑定模式不放行直连）。"},
        BindingCase{"number unbound", kMuMu, "x -v 7", {node("1", true, "1-2")}, 0, DecisionKind::Block, "-",
                    "模拟器编号 7 没有绑定节点，已阻断（绑定模式不放行直连）。"},
        BindingCase{"text comparison", kMuMu, "x -v 05", {node("1", true, "5")}, 0, DecisionKind::Block, "-",
                    "模拟器编号 05 没有绑定节点，已阻断（绑定模式不放行直连）。"},
        BindingCase{"disabled bound node", kMuMu, "x -v 3", {node("1", false, "3")}, 0, DecisionKind::Block,
                    "-", "模拟器编号 3 没有绑定节点，已阻断（绑定模式不放行直连）。"},
        BindingCase{"bound node full", kMuMu, "x -v 3", {node("1", true, "4"), node("2", true, "3")}, 1,
                    DecisionKind::Block, "-", "节点 2 已达到每个节点窗口数上限，已阻断。"},
        BindingCase{"lowest numbered bound node", "NemuHeadless.exe",
                    "h --comment MuMuPlayer-12.0-3 --startvm x", {node("9", true, "3"), node("4", true, "3")}, 0,
                    DecisionKind::UseNode, "4", "绑定模拟器编号 3。"}));

TEST(AllocationEngineBinding, UsesTheProfilesBindingNames) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1", true, "2")};
  ProfileSettings s = settings(1, ProxyMode::kBinding);
  // Setting BindingProcessNames replaces the default executables: MuMuNxDevice no longer counts as
  // a target, while GAME.EXE matches Game regardless of case and the .exe suffix.
  s.BindingProcessNames = std::vector<std::string>{"Game"};
  EXPECT_EQ(engine.Decide(process(1, kMuMu, 0, 1, "x -v 2"), s, nodes).reason, "不是目标进程或已代理进程的子进程。");
  EXPECT_EQ(engine.Decide(process(2, "GAME.EXE", 0, 1, "g --comment n2 --startvm"), s, nodes).reason,
            "绑定模拟器编号 2。");
}

TEST(AllocationEngineCommit, StoresAWaitingAssignment) {
  AllocationEngine engine;
  ProcessSnapshot p{42, 7, 123456, "MEmuHeadless.exe", "cmd"};
  // Commit stores the identity, parent and name with the node id, the waiting state and the given
  // latency, and traffic starts at zero.
  engine.Commit(p, node("3"), 55);
  std::vector<contracts::AssignmentSnapshot> rows = engine.Assignments();
  ASSERT_EQ(rows.size(), 1u);
  contracts::AssignmentSnapshot want;
  want.Process = {42, 123456};
  want.ParentProcessID = 7;
  want.ProcessName = "MEmuHeadless.exe";
  want.NodeID = "3";
  want.State = "等待网络连接";
  want.DetectionLatencyMs = 55;
  EXPECT_EQ(rows[0], want);
}

TEST(AllocationEngineCommit, ReplacingKeepsTheAssignmentsPlace) {
  AllocationEngine engine;
  engine.Commit(process(1), node("1"), 0);
  engine.Commit(process(2), node("1"), 0);
  engine.Commit(process(3), node("1"), 0);
  // Committing an identity that already has a row overwrites that row in place, so pid 2 stays
  // second with its new node.
  engine.Commit(process(2), node("9"), 0);
  std::vector<contracts::AssignmentSnapshot> rows = engine.Assignments();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Process.ProcessID, 1);
  EXPECT_EQ(rows[1].Process.ProcessID, 2);
  EXPECT_EQ(rows[1].NodeID, "9");
  EXPECT_EQ(rows[2].Process.ProcessID, 3);
}

TEST(AllocationEngineRemove, ReturnsTheRemovedAssignmentOnce) {
  AllocationEngine engine;
  engine.Commit(process(1), node("1"), 0);
  // Remove hands back the row it dropped, so the caller can see which node it held.
  std::optional<contracts::AssignmentSnapshot> removed = engine.Remove(process(1).Identity());
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->NodeID, "1");
  EXPECT_FALSE(engine.Remove(process(1).Identity()).has_value());
  EXPECT_TRUE(engine.Assignments().empty());
}

struct TrafficCase {
  const char* label;
  std::string before;
  bool established;
  std::string lastError;
  std::string want;
};

void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.label; }

class AllocationEngineTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(AllocationEngineTraffic, MovesTheState) {
  const TrafficCase& c = GetParam();
  AllocationEngine engine;
  engine.Commit(process(1), node("1"), 0);
  // Commit starts the row in the waiting state, so the other two starting states are reached
  // through an earlier UpdateTraffic call.
  if (c.before == "已代理") engine.UpdateTraffic(1, 0, 0, true, "");
  if (c.before == "代理连接失败") engine.UpdateTraffic(1, 0, 0, false, "refused");
  engine.UpdateTraffic(1, 300, 400, c.established, c.lastError);
  contracts::AssignmentSnapshot row = engine.Assignments().at(0);
  EXPECT_EQ(row.State, c.want) << c.label;
  EXPECT_EQ(row.BytesSent, 300);
  // The byte counters take the latest values whatever happens to the state.
  EXPECT_EQ(row.BytesReceived, 400);
}

// An established connection moves the state to proxied, and it stays there even when a later
// report carries an error. Without an established connection, a non-blank error marks failure and
// a blank one returns a failed row to waiting.
INSTANTIATE_TEST_SUITE_P(Cases, AllocationEngineTraffic,
                         ::testing::Values(TrafficCase{"established", "等待网络连接", true, "", "已代理"},
                                           TrafficCase{"proxied is kept", "已代理", false, "reset", "已代理"},
                                           TrafficCase{"error", "等待网络连接", false, "dial: refused", "代理连接失败"},
                                           TrafficCase{"blank error", "代理连接失败", false, " \t", "等待网络连接"},
                                           TrafficCase{"established after failure", "代理连接失败", true, "x",
                                                       "已代理"}));

TEST(AllocationEngineTraffic, GoesToTheNewestProcessWithThatID) {
  AllocationEngine engine;
  engine.Commit(process(1, kTarget, 0, 500), node("1"), 0);
  engine.Commit(process(1, kTarget, 0, 900), node("2"), 0);
  engine.Commit(process(1, kTarget, 0, 700), node("3"), 0);
  // Three rows share pid 1; the report carries only a pid and goes to the row created last, at 900
  // ticks, not to the row committed last.
  engine.UpdateTraffic(1, 10, 20, true, "");
  for (const contracts::AssignmentSnapshot& row : engine.Assignments()) {
    bool newest = row.Process.CreationTimeUtcTicks == 900;
    EXPECT_EQ(row.State, newest ? "已代理" : "等待网络连接");
    EXPECT_EQ(row.BytesSent, newest ? 10 : 0);
  }
}

TEST(AllocationEngineTraffic, IgnoresUnknownProcessIDs) {
  AllocationEngine engine;
  engine.Commit(process(1), node("1"), 0);
  // A pid with no row is ignored rather than creating one.
  engine.UpdateTraffic(2, 10, 20, true, "");
  EXPECT_EQ(engine.Assignments().at(0).State, "等待网络连接");
  EXPECT_EQ(engine.Assignments().at(0).BytesSent, 0);
}

TEST(AllocationEngineVMRules, KeepsTrimmedRulesWithTheLaterWinning) {
  AllocationEngine engine;
  std::vector<contracts::VMRule> rules = {
      {" D:/VMs/A.vmx ", " 3 "}, {"  ", "4"}, {"b-uuid", ""}, {"d:/vms/a.VMX", "5"},
  };
  // Keys are trimmed and lower-cased and values are trimmed; a blank key is dropped, an empty
  // value is kept, and the later duplicate key replaces 3 with 5.
  engine.SetVMRules(rules);
  std::map<std::string, std::string> want = {{"b-uuid", ""}, {"d:/vms/a.vmx", "5"}};
  EXPECT_EQ(engine.VMRules(), want);
  // An empty list clears all rules.
  engine.SetVMRules({});
  EXPECT_TRUE(engine.VMRules().empty());
}

TEST(AllocationEngineClear, DropsAssignmentsAndKeepsVMRules) {
  AllocationEngine engine;
  std::vector<contracts::VMRule> rules = {{"vm", "1"}};
  engine.SetVMRules(rules);
  std::vector<NodeRecord> nodes = {node("1")};
  decideAndCommit(engine, process(1), settings(), nodes);
  engine.Clear();
  EXPECT_TRUE(engine.Assignments().empty());
  EXPECT_EQ(engine.VMRules().size(), 1u);
  // The window it held is free again.
  EXPECT_EQ(nodeOf(engine.Decide(process(2), settings(), nodes)), "1");
}

TEST(AllocationEngineRemap, RenumberedKeepTheirRowsAndDeletedNodesLoseTheirs) {
  AllocationEngine engine;
  std::vector<NodeRecord> nodes = {node("1"), node("2"), node("3")};
  for (std::int32_t pid = 1; pid <= 3; ++pid) decideAndCommit(engine, process(pid), settings(), nodes);
  engine.UpdateTraffic(3, 10, 20, true, "");
  std::vector<contracts::VMRule> rules = {{"vm-a", "2"}, {"vm-b", "3"}, {"vm-c", ""}};
  engine.SetVMRules(rules);

  // Node 2 deleted: the old 3 is now 2.
  engine.RemapNodeIDs({{"1", "1"}, {"3", "2"}});

  // Rows whose node is in the map stay under the new id with their state and traffic intact, and
  // the row on deleted node 2 is dropped; rules follow the same map, and a rule with an empty node
  // is kept.
  std::vector<contracts::AssignmentSnapshot> rows = engine.Assignments();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Process.ProcessID, 1);
  EXPECT_EQ(rows[0].NodeID, "1");
  EXPECT_EQ(rows[1].Process.ProcessID, 3);
  EXPECT_EQ(rows[1].NodeID, "2");
  EXPECT_EQ(rows[1].State, "已代理");
  EXPECT_EQ(rows[1].BytesReceived, 20);
  std::map<std::string, std::string> want = {{"vm-b", "2"}, {"vm-c", ""}};
  EXPECT_EQ(engine.VMRules(), want);

  // The window counts follow: the new node 2 is taken, the new node 3 does not exist.
  std::vector<NodeRecord> renumbered = {node("1"), node("2")};
  EXPECT_NE(engine.Decide(process(4), settings(), renumbered).kind, DecisionKind::UseNode);
}

TEST(NewAllocationEngine, StartsEmpty) {
  std::unique_ptr<AllocationEngine> engine = NewAllocationEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->Assignments().empty());
  EXPECT_TRUE(engine->VMRules().empty());
}

}  // namespace
}  // namespace talvex::core
