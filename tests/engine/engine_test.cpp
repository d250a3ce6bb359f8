// The engine's scan: mode memory, capture failures, decisions, the blocked table and the policy.
#include "engine/engine.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/vm_plan.hpp"
#include "engine/engine_fixture.hpp"

namespace talvex::engine {
namespace {

using contracts::AssignmentSnapshot;
using contracts::ProxyMode;
using test::Active;
using test::Emulator;
using test::EngineRig;
using test::Node;
using test::Process;
using test::TicksAgo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The reason a blocked row carries when no node has a free window and the local IP is blocked
// strictly. Tests compare it as a whole string, so any change to the engine's wording fails them.
constexpr const char* kNoNodeBlocked = "已阻断：没有可用节点，严格阻断本地 IP。";

// Keeps the rows' order, so a comparison against its result checks order too. Callers that only
// care about membership sort the result first, because the order of the blocked table is not
// asserted.
std::vector<std::int32_t> PidsOf(const std::vector<AssignmentSnapshot>& rows) {
  std::vector<std::int32_t> pids;
  for (const AssignmentSnapshot& row : rows) pids.push_back(row.Process.ProcessID);
  return pids;
}

// Keeps one entry per row, in row order. An unassigned row's NodeID stays as an empty string, so
// the vector always lines up with the rows.
std::vector<std::string> NodesOf(const std::vector<AssignmentSnapshot>& rows) {
  std::vector<std::string> ids;
  for (const AssignmentSnapshot& row : rows) ids.push_back(row.NodeID);
  return ids;
}

// Worked example: the emulator was created 250 ms before the scan, so DetectionLatencyMs is 250.
// explorer.exe is not an emulator and gets neither a node nor a blocked entry. The status message
// still says the data plane is not loaded, because nothing in this test calls SetDriverReady.
TEST(EngineScan, AssignsANewEmulatorANodeAndPublishesIt) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10, TicksAgo(250)), Process(11, "explorer.exe")});
  rig.engine.Scan();

  const std::vector<AssignmentSnapshot> assigned = rig.alloc.Assignments();
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].Process.ProcessID, 10);
  EXPECT_EQ(assigned[0].NodeID, "1");
  EXPECT_EQ(assigned[0].State, "等待网络连接");
  EXPECT_EQ(assigned[0].DetectionLatencyMs, 250);
  // Last() is the most recent publish; the scan is expected to publish its assignments, the node
  // list, the blocked PIDs and the remote DNS flag together.
  const test::PolicyCall call = rig.policy.Last();
  EXPECT_EQ(PidsOf(call.assignments), std::vector<std::int32_t>{10});
  EXPECT_THAT(call.nodeIDs, ElementsAre("1"));
  EXPECT_THAT(call.blocked, IsEmpty());
  EXPECT_TRUE(call.remoteDNS);
  EXPECT_EQ(rig.engine.Snapshot().status.Message, "数据面尚未加载，代理暂未生效。");
}

// PID 10 was committed before the engine ever scanned, and custom mode without names targets
// nothing. Its assignment still stays, because the first scan has no earlier mode to differ from.
TEST(EngineScan, FirstScanRecordsTheModeWithoutClearing) {
  EngineRig rig;
  rig.alloc.Commit(Emulator(10), Node("1"), 0);
  rig.provider.Set({Node("1"), Node("2")}, Active(ProxyMode::kCustom));
  rig.capture.Set({Emulator(10)});
  rig.engine.Scan();
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), std::vector<std::int32_t>{10});
}

// Scan 1 in mode 0 assigns node 1 to PID 10 and blocks PID 20 (one window per node); scan 2 in
// another mode must start from nothing and decide both again.
struct ModeChangeCase {
  // Becomes the test name's suffix through the generator at 458, so it must be a valid identifier.
  const char* name;
  // The settings given before the second scan. Their mode differs from the one Active() gives the
  // first scan.
  contracts::ProfileSettings second;
  std::vector<std::string> nodesAfter;  // node per assignment, in table order
  // The PIDs blocked after the second scan, compared after sorting.
  std::vector<std::int32_t> blockedAfter;
};

class EngineModeChange : public ::testing::TestWithParam<ModeChangeCase> {};

// The first scan fills the single windows of both nodes and blocks the third emulator, PID 30.
// Under binding, MEmu_3 (PID 10) only matches node 2, so the result {"2"} with 20 and 30 blocked
// shows that the old node-1 assignment was cleared rather than kept.
TEST_P(EngineModeChange, ClearsAndDecidesAfreshInTheSameScan) {
  const ModeChangeCase& c = GetParam();
  EngineRig rig;
  contracts::NodeRecord bound = Node("2");
  bound.SimulatorNumbers = "3";
  rig.provider.Set({Node("1"), bound}, Active());
  // The emulator number comes from the "MEmu_N" part of each command line (3, 5 and 7). Only node
  // 2 lists a number in SimulatorNumbers.
  rig.capture.Set({Process(10, "MEmuHeadless.exe", 0, 0, "MEmuHeadless.exe --comment MEmu_3 --startvm x"),
                   Process(20, "MEmuHeadless.exe", 0, 0, "MEmuHeadless.exe --comment MEmu_5 --startvm y"),
                   Process(30, "MEmuHeadless.exe", 0, 0, "MEmuHeadless.exe --comment MEmu_7 --startvm z")});
  rig.engine.Scan();
  ASSERT_EQ(NodesOf(rig.alloc.Assignments()), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(PidsOf(test::BlockedIn(rig.engine)), std::vector<std::int32_t>{30});

  // Only the settings change and the process list stays the same, so any difference after this
  // scan comes from the mode change.
  rig.provider.SetSettings(c.second);
  rig.engine.Scan();
  EXPECT_EQ(NodesOf(rig.alloc.Assignments()), c.nodesAfter);
  std::vector<std::int32_t> blocked = PidsOf(test::BlockedIn(rig.engine));
  std::sort(blocked.begin(), blocked.end());
  EXPECT_EQ(blocked, c.blockedAfter);
}

contracts::ProfileSettings CustomNamesNothing() { return Active(ProxyMode::kCustom); }

INSTANTIATE_TEST_SUITE_P(
    Modes, EngineModeChange,
    ::testing::Values(
        // Binding: only the emulator numbered 3 has a bound node; 5 and 7 are blocked.
        ModeChangeCase{"Binding", Active(ProxyMode::kBinding), {"2"}, {20, 30}},
        // A custom list without names: nothing is a target, so nothing is assigned or blocked.
        ModeChangeCase{"CustomWithoutNames", CustomNamesNothing(), {}, {}}),
    [](const ::testing::TestParamInfo<ModeChangeCase>& info) { return std::string(info.param.name); });

// The first scan gives PID 10 the node and blocks PID 20. When the capture fails, the previous
// decisions are kept and published once more, and the status message appends the capture's error
// text. After the capture recovers, the status returns to the data-plane message.
TEST(EngineScan, CaptureErrorKeepsAssignmentsSetsTheErrorAndStillPublishes) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10), Emulator(20)});
  rig.engine.Scan();
  // Taken beforehand so the test can check that the failed scan published exactly once.
  const std::size_t callsBefore = rig.policy.Calls().size();

  rig.capture.Fail("快照失败");
  rig.engine.Scan();
  EXPECT_EQ(rig.engine.Snapshot().status.Message, "进程枚举失败：快照失败");
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), std::vector<std::int32_t>{10});
  ASSERT_EQ(rig.policy.Calls().size(), callsBefore + 1);
  EXPECT_EQ(PidsOf(rig.policy.Last().assignments), std::vector<std::int32_t>{10});
  EXPECT_THAT(rig.policy.Last().blocked, ElementsAre(20));

  rig.capture.Set({Emulator(10), Emulator(20)});
  rig.engine.Scan();
  EXPECT_EQ(rig.engine.Snapshot().status.Message, "数据面尚未加载，代理暂未生效。");
}

// When the profile goes inactive, the policy gets empty assignment and blocked lists, but the node
// list is still sent and remoteDNS follows the profile. The allocation table is untouched: PID 10
// stays and the new PID 30 is not committed.
TEST(EngineScan, InactiveProfilePublishesEmptyListsAndKeepsAssignments) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10), Emulator(20)});
  rig.engine.Scan();
  ASSERT_THAT(rig.policy.Last().blocked, ElementsAre(20));

  contracts::ProfileSettings inactive = Active();
  inactive.IsActive = false;
  inactive.RemoteDNS = false;
  rig.provider.SetSettings(inactive);
  rig.capture.Set({Emulator(10), Emulator(20), Emulator(30)});
  rig.engine.Scan();
  const test::PolicyCall call = rig.policy.Last();
  EXPECT_THAT(call.assignments, IsEmpty());
  EXPECT_THAT(call.blocked, IsEmpty());
  EXPECT_THAT(call.nodeIDs, ElementsAre("1"));
  EXPECT_FALSE(call.remoteDNS);
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), std::vector<std::int32_t>{10});
}

// The same PID with a different creation time is treated as a new process. The old entry was
// created 60 s ago; the kept one carries the new ticks and a latency of 400, so it came from a
// fresh decision.
TEST(EngineScan, ReusedProcessIDIsDecidedAsANewProcess) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10, TicksAgo(60'000))});
  rig.engine.Scan();
  rig.capture.Set({Emulator(10, TicksAgo(400))});
  rig.engine.Scan();

  const std::vector<AssignmentSnapshot> assigned = rig.alloc.Assignments();
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].Process.CreationTimeUtcTicks, TicksAgo(400));
  EXPECT_EQ(assigned[0].DetectionLatencyMs, 400);
}

// Both the assigned PID 10 and the blocked PID 20 disappear once they are absent from the list.
// explorer.exe keeps that list non-empty.
TEST(EngineScan, ExitedProcessesLeaveAssignmentsAndBlockedTable) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10), Emulator(20)});
  rig.engine.Scan();
  rig.capture.Set({Process(99, "explorer.exe")});
  rig.engine.Scan();
  EXPECT_THAT(rig.alloc.Assignments(), IsEmpty());
  EXPECT_THAT(test::BlockedIn(rig.engine), IsEmpty());
}

// The capture lists PIDs 30, 20, 10, yet PID 10 gets the single window. Decisions follow ascending
// PID order, not the order of the capture.
TEST(EngineScan, DecidesInAscendingProcessIDOrder) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(30), Emulator(20), Emulator(10)});
  rig.engine.Scan();
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), std::vector<std::int32_t>{10});
  std::vector<std::int32_t> blocked = PidsOf(test::BlockedIn(rig.engine));
  std::sort(blocked.begin(), blocked.end());
  EXPECT_EQ(blocked, (std::vector<std::int32_t>{20, 30}));
}

// The blocked row copies the PID, creation ticks, parent and name, and sets the reason. Its
// latency is 1500 from a creation 1.5 s earlier, and NodeID stays empty. Whole-struct equality
// means any other field set by the engine would fail this test.
TEST(EngineScan, BlockedEntryCarriesTheProcessAndTheReason) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10), Process(20, "MEmuHeadless.exe", TicksAgo(1500), 7)});
  rig.engine.Scan();
  const std::vector<AssignmentSnapshot> blocked = test::BlockedIn(rig.engine);
  ASSERT_EQ(blocked.size(), 1u);
  AssignmentSnapshot expected;
  expected.Process = {20, TicksAgo(1500)};
  expected.ParentProcessID = 7;
  expected.ProcessName = "MEmuHeadless.exe";
  expected.State = kNoNodeBlocked;
  expected.DetectionLatencyMs = 1500;
  EXPECT_EQ(blocked[0], expected);
}

// PID 20 is blocked after the first scan; the second scan's change lets it go direct or get a node.
struct LeaveBlockedCase {
  // Becomes the test name's suffix through the generator at 588.
  const char* name;
  bool firstExits;     // PID 10 leaves, freeing node 1
  bool blockLocalIP;   // off: no free node means direct
  // The PIDs in the allocation table after the second scan.
  std::vector<std::int32_t> assignedAfter;
};

class EngineLeavesBlocked : public ::testing::TestWithParam<LeaveBlockedCase> {};

// GetsTheFreedNode: PID 10 exits, so PID 20 takes node 1. GoesDirect: PID 10 keeps node 1, and
// with BlockLocalIP off, PID 20 is neither assigned nor blocked. In both cases the blocked table
// and the published blocked list end up empty.
TEST_P(EngineLeavesBlocked, WhenTheDecisionChanges) {
  const LeaveBlockedCase& c = GetParam();
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10), Emulator(20)});
  rig.engine.Scan();
  ASSERT_EQ(PidsOf(test::BlockedIn(rig.engine)), std::vector<std::int32_t>{20});

  // In the GetsTheFreedNode case BlockLocalIP stays on, so only the freed node can unblock PID 20.
  contracts::ProfileSettings settings = Active();
  settings.BlockLocalIP = c.blockLocalIP;
  rig.provider.SetSettings(settings);
  if (c.firstExits) rig.capture.Set({Emulator(20)});
  rig.engine.Scan();
  EXPECT_THAT(test::BlockedIn(rig.engine), IsEmpty());
  EXPECT_THAT(rig.policy.Last().blocked, IsEmpty());
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), c.assignedAfter);
}

INSTANTIATE_TEST_SUITE_P(Decisions, EngineLeavesBlocked,
                         ::testing::Values(LeaveBlockedCase{"GetsTheFreedNode", true, true, {20}},
                                           LeaveBlockedCase{"GoesDirect", false, false, {10}}),
                         [](const ::testing::TestParamInfo<LeaveBlockedCase>& info) {
                           return std::string(info.param.name);
                         });

// A process that stays blocked gets its row rewritten when the reason changes. At first no node is
// bound to emulator 4. Then node 1 is bound to 4, but its only window is already taken, so the
// reason becomes the window limit.
TEST(EngineScan, StillBlockedProcessIsWrittenAgainWithTheNewReason) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active(ProxyMode::kBinding));
  rig.capture.Set({Process(10, "MEmuHeadless.exe", 0, 0, "MEmuHeadless.exe --comment MEmu_4 --startvm x")});
  rig.engine.Scan();
  ASSERT_EQ(test::BlockedIn(rig.engine).size(), 1u);
  EXPECT_EQ(test::BlockedIn(rig.engine)[0].State, "已阻断：模拟器编号 4 没有绑定节点，已阻断（绑定模式不放行直连）。");

  contracts::NodeRecord full = Node("1");
  full.SimulatorNumbers = "4";
  // Committed outside any scan. Emulator(99) stays in the capture below, so the exit sweep keeps
  // this assignment.
  rig.alloc.Commit(Emulator(99), full, 0);  // takes node 1's only window
  rig.provider.Set({full}, Active(ProxyMode::kBinding));
  rig.capture.Set({Process(10, "MEmuHeadless.exe", 0, 0, "MEmuHeadless.exe --comment MEmu_4 --startvm x"),
                   Emulator(99)});
  rig.engine.Scan();
  ASSERT_EQ(test::BlockedIn(rig.engine).size(), 1u);
  EXPECT_EQ(test::BlockedIn(rig.engine)[0].State, "已阻断：节点 1 已达到每个节点窗口数上限，已阻断。");
}

// The creation ticks given to the emulator, and the latency expected from them.
struct EngineLatencyCase {
  const char* name;
  // A value of 0 means the creation time is unknown.
  std::int64_t ticks;
  std::int64_t latencyMs;
};

class EngineDetectionLatency : public ::testing::TestWithParam<EngineLatencyCase> {};

// Latency is the decision time minus the creation time, in milliseconds. Unknown ticks give 0, and
// a creation time 1 s in the future gives 0 rather than -1000.
TEST_P(EngineDetectionLatency, IsMeasuredFromCreationToTheDecision) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10, GetParam().ticks)});
  rig.engine.Scan();
  ASSERT_EQ(rig.alloc.Assignments().size(), 1u);
  EXPECT_EQ(rig.alloc.Assignments()[0].DetectionLatencyMs, GetParam().latencyMs);
}

INSTANTIATE_TEST_SUITE_P(Ticks, EngineDetectionLatency,
                         ::testing::Values(EngineLatencyCase{"Unknown", 0, 0},
                                           EngineLatencyCase{"OneAndAHalfSecondsAgo", TicksAgo(1500), 1500},
                                           EngineLatencyCase{"InTheFuture", TicksAgo(-1000), 0}),
                         [](const ::testing::TestParamInfo<EngineLatencyCase>& info) {
                           return std::string(info.param.name);
                         });

// An established report with no error moves the state from waiting to "已代理". The byte counts are
// stored as given: 120 sent and 340 received.
TEST(EngineScan, UpdateTrafficMovesTheAssignmentState) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10)});
  rig.engine.Scan();
  rig.engine.UpdateTraffic(10, 120, 340, true, "");
  const std::vector<AssignmentSnapshot> assigned = rig.alloc.Assignments();
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0].State, "已代理");
  EXPECT_EQ(assigned[0].BytesSent, 120);
  EXPECT_EQ(assigned[0].BytesReceived, 340);
}

// The null sink replaces the recorder's sink, so an empty Calls() shows that nothing was
// published. The commit still happens.
TEST(EngineScan, WithoutAPolicySinkStillDecides) {
  EngineRig rig;
  rig.engine.SetPolicySink(nullptr);
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10)});
  rig.engine.Scan();
  EXPECT_EQ(PidsOf(rig.alloc.Assignments()), std::vector<std::int32_t>{10});
  EXPECT_THAT(rig.policy.Calls(), IsEmpty());
}

// VM mode: the allocation engine is not asked; the policy comes from the VM status rows.
contracts::VMStatusEntry Row(std::string name, bool online, std::int32_t pid, std::string nodeID) {
  contracts::VMStatusEntry row;
  // ID is copied before the next line moves name into Name.
  row.ID = name;
  row.Name = std::move(name);
  row.Online = online;
  row.Pid = pid;
  row.NodeID = std::move(nodeID);
  row.State = "已代理";
  return row;
}

// In VM mode, win10 (online, PID 500, node 1) becomes an assignment named after its row, with
// creation ticks of 0. nonode's single-space node ID counts as none, so PID 501 is blocked. The
// offline row and the row with PID 0 appear nowhere. Emulator(10) is never put into the allocation
// table.
TEST(EngineVMScan, PolicyHoldsRunningVMsWithANodeAndBlocksThoseWithout) {
  EngineRig rig;
  rig.vm->rows = std::vector<contracts::VMStatusEntry>{
      Row("win10", true, 500, "1"), Row("nonode", true, 501, " "), Row("off", false, 502, "1"),
      Row("nohost", true, 0, "1")};
  contracts::ProfileSettings settings = Active(ProxyMode::kVM);
  settings.VMRules = {{" WIN10 ", " 1 "}};
  rig.provider.Set({Node("1")}, settings);
  rig.capture.Set({Process(500, "vmware-vmx.exe"), Emulator(10)});
  rig.engine.Scan();

  const test::PolicyCall call = rig.policy.Last();
  ASSERT_EQ(call.assignments.size(), 1u);
  AssignmentSnapshot expected;
  expected.Process = {500, 0};
  expected.ProcessName = "win10";
  expected.NodeID = "1";
  expected.State = "已代理";
  EXPECT_EQ(call.assignments[0], expected);
  EXPECT_THAT(call.blocked, ElementsAre(501));
  EXPECT_TRUE(call.remoteDNS);
  EXPECT_THAT(rig.alloc.Assignments(), IsEmpty());
  EXPECT_EQ(rig.alloc.VMRules(), (std::map<std::string, std::string>{{"win10", "1"}}));
  // Each scan refreshes the gateway once and the VM status once.
  EXPECT_EQ(rig.vm->gatewayRefreshes, 1);
  EXPECT_EQ(rig.vm->statusRefreshes, 1);
}

// Clearing the fake's rows leaves the second scan nothing new. The policy still holds PID 500 from
// the rows of the first scan.
TEST(EngineVMScan, KeepsTheLastRowsWhenNoRefreshWasDue) {
  EngineRig rig;
  rig.vm->rows = std::vector<contracts::VMStatusEntry>{Row("win10", true, 500, "1")};
  rig.provider.Set({Node("1")}, Active(ProxyMode::kVM));
  rig.capture.Set({Process(500, "vmware-vmx.exe")});
  rig.engine.Scan();
  rig.vm->rows.reset();
  rig.engine.Scan();
  EXPECT_EQ(PidsOf(rig.policy.Last().assignments), std::vector<std::int32_t>{500});
}

// An inactive VM profile triggers no refresh of either kind, and its policy lists are empty.
TEST(EngineVMScan, InactiveProfileRefreshesNothingAndPublishesEmptyLists) {
  EngineRig rig;
  rig.vm->rows = std::vector<contracts::VMStatusEntry>{Row("win10", true, 500, "1")};
  contracts::ProfileSettings settings = Active(ProxyMode::kVM);
  settings.IsActive = false;
  rig.provider.Set({Node("1")}, settings);
  rig.capture.Set({Process(500, "vmware-vmx.exe")});
  rig.engine.Scan();
  EXPECT_EQ(rig.vm->gatewayRefreshes, 0);
  EXPECT_EQ(rig.vm->statusRefreshes, 0);
  EXPECT_THAT(rig.policy.Last().assignments, IsEmpty());
  EXPECT_THAT(rig.policy.Last().blocked, IsEmpty());
}

// The rule list expected in active VM mode: core::VMHostProcesses, in its own order.
std::vector<std::string> HostNames() { return {core::VMHostProcesses.begin(), core::VMHostProcesses.end()}; }

// Five scans in order: active non-VM gives an empty list, VM gives the host names, inactive VM
// gives an empty list, VM again gives the names, and binding gives an empty list. Each list
// differs from the one handed over before it, so all five reach the sink.
TEST(EngineVMRules, FollowTheModeAndTheProfile) {
  EngineRig rig;
  test::RuleRecorder rules;
  rig.engine.SetVMRuleSink(rules.AsSink());
  rig.capture.Set({});
  rig.provider.Set({}, Active());
  rig.engine.Scan();
  rig.provider.SetSettings(Active(ProxyMode::kVM));
  rig.engine.Scan();
  contracts::ProfileSettings inactiveVM = Active(ProxyMode::kVM);
  inactiveVM.IsActive = false;
  rig.provider.SetSettings(inactiveVM);
  rig.engine.Scan();
  rig.provider.SetSettings(Active(ProxyMode::kVM));
  rig.engine.Scan();
  rig.provider.SetSettings(Active(ProxyMode::kBinding));
  rig.engine.Scan();
  EXPECT_EQ(rules.Lists(), (std::vector<std::vector<std::string>>{{}, HostNames(), {}, HostNames(), {}}));
}

// After one successful handover, an identical list is not sent again: three scans produce one
// call.
TEST(EngineVMRules, SameListIsNotHandedOverAgainAfterSuccess) {
  EngineRig rig;
  test::RuleRecorder rules;
  rig.engine.SetVMRuleSink(rules.AsSink());
  rig.provider.Set({}, Active(ProxyMode::kVM));
  rig.capture.Set({});
  for (int i = 0; i < 3; ++i) rig.engine.Scan();
  EXPECT_EQ(rules.Lists().size(), 1u);
}

// Setting a new sink resets that memory. The second sink receives the unchanged empty list once,
// and the first sink is not called again.
TEST(EngineVMRules, NewSinkGetsTheSameListAtTheNextScan) {
  EngineRig rig;
  test::RuleRecorder first;
  test::RuleRecorder second;
  rig.engine.SetVMRuleSink(first.AsSink());
  rig.provider.Set({}, Active());
  rig.capture.Set({});
  rig.engine.Scan();
  rig.engine.SetVMRuleSink(second.AsSink());
  rig.engine.Scan();
  rig.engine.Scan();
  EXPECT_EQ(first.Lists().size(), 1u);
  EXPECT_EQ(second.Lists(), (std::vector<std::vector<std::string>>{{}}));
}

// Scans 1 and 2 fail, scan 3 succeeds, and scans 4 and 5 have nothing new to send, giving three
// calls. That count relies on the recorder succeeding once these two results are used up.
TEST(EngineVMRules, FailedUpdateIsRetriedAtEveryScanUntilItSucceeds) {
  EngineRig rig;
  test::RuleRecorder rules;
  rules.results = {contracts::Error("数据面未就绪，规则未下发"), contracts::Error("数据面未就绪，规则未下发")};
  rig.engine.SetVMRuleSink(rules.AsSink());
  rig.provider.Set({}, Active());
  rig.capture.Set({});
  for (int i = 0; i < 5; ++i) rig.engine.Scan();
  EXPECT_EQ(rules.Lists().size(), 3u);
}

// The failing capture does not stop the rules step: the empty list for non-VM mode still reaches
// the sink.
TEST(EngineVMRules, AreHandedOverEvenWhenTheCaptureFails) {
  EngineRig rig;
  test::RuleRecorder rules;
  rig.engine.SetVMRuleSink(rules.AsSink());
  rig.provider.Set({}, Active());
  rig.capture.Fail("快照失败");
  rig.engine.Scan();
  EXPECT_EQ(rules.Lists(), (std::vector<std::vector<std::string>>{{}}));
}

}  // namespace
}  // namespace talvex::engine
