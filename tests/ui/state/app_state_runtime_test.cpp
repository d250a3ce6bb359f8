// The runtime the application state assembles: the real allocation and control engines and the
// relay over the fake driver, with a scripted process list. Start and stop, a failed relay start,
// the extra scan after a mode change, and assignments following a renumbering delete.
#include "ui/state/app_state.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "contracts/time.hpp"
#include "dataplane/relay_client.hpp"
#include "dataplane/runtime_harness.hpp"
#include "support/stub_socks_node.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

using contracts::AssignmentSnapshot;
using contracts::NodeRecord;
using engine::test::Eventually;
using test::Node;
using test::StateRig;
using talvex::test::StubSocksNode;

// The address bytes announced to the relay for the moved process's connection; the stub then
// reports the target in dotted form with port 80.
const std::vector<std::uint8_t> kPublicIP = {93, 184, 216, 34};

// Current time in engine ticks, used as creation times for the scripted emulator processes; the
// offsets added by callers keep their creation times distinct.
std::int64_t nowTicks() { return engine::ticksFromUnixNanos(contracts::Now().unixNanos); }

// One window per node, so each node can hold only one process, and the assignment tests below
// depend on that limit.
contracts::ProfileSettings sequential(const AppState& state) {
  contracts::ProfileSettings profile = state.Settings();
  profile.Mode = contracts::ProxyMode::kSequential;
  profile.WindowsPerNode = 1;
  profile.BlockLocalIP = true;
  profile.RemoteDNS = false;
  return profile;
}

// Takes a fresh snapshot on each call and searches it in a line; it returns nullopt when the pid
// has no row.
std::optional<AssignmentSnapshot> rowOf(engine::Engine& engine, std::int32_t pid) {
  for (const AssignmentSnapshot& row : engine.Snapshot().assignments) {
    if (row.Process.ProcessID == pid) return row;
  }
  return std::nullopt;
}

TEST(AppStateRuntime, StopBeforeStartAndTwiceIsHarmless) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  // Stopping before any start is a no-op and leaves no runtime.
  state->StopRuntime();
  EXPECT_EQ(state->Runtime(), nullptr);
  state->StartRuntime();
  engine::Engine* engine = state->Runtime();
  ASSERT_NE(engine, nullptr);
  // A stop that lands before the background start opened the driver would leave it unopened.
  ASSERT_TRUE(Eventually([&] { return engine->Snapshot().status.DriverReady; }));
  state->StopRuntime();
  // A second stop in a row does nothing more.
  state->StopRuntime();
  EXPECT_EQ(state->Runtime(), engine) << "the engine is kept after a stop";
  state->StartRuntime();
  // Starting again after a stop reuses the kept engine rather than opening a second one.
  EXPECT_EQ(rig.Opens(), 1) << "the runtime is assembled once per process";
}

TEST(AppStateRuntime, StartsOnceAndStoresTheProfileActive) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  state->StartRuntime();
  engine::Engine* engine = state->Runtime();
  ASSERT_NE(engine, nullptr);
  // StartRuntime returns only after its first scan has read the scripted process list, so the
  // count is already at least 1.
  EXPECT_GE(rig.capture.Calls(), 1) << "the first scan ran inside StartRuntime";
  state->StartRuntime();
  EXPECT_EQ(state->Runtime(), engine);
  // Starting the runtime stores the profile with IsActive set.
  EXPECT_TRUE(rig.Stored().Settings.IsActive);
  ASSERT_TRUE(Eventually([&] { return engine->Snapshot().status.DriverReady; }));
  EXPECT_EQ(rig.Opens(), 1);
  state->StopRuntime();
}

TEST(AppStateRuntime, AFailedRelayStartBecomesTheSnapshotsMessage) {
  StateRig rig;
  // The fake driver's open fails with this error; the engine is still built, and the error shows
  // up later in the status message, so the test waits with Eventually.
  rig.openError = contracts::Error("驱动加载失败（测试）");
  std::unique_ptr<AppState> state = rig.Open();
  state->StartRuntime();
  engine::Engine* engine = state->Runtime();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(Eventually([&] {
    return engine->Snapshot().status.Message.find("驱动加载失败（测试）") != std::string::npos;
  })) << engine->Snapshot().status.Message;
  EXPECT_FALSE(engine->Snapshot().status.DriverReady);
  state->StopRuntime();
}

TEST(AppStateRuntime, AModeChangeScansBeforeTheNextTickAndTheSameModeDoesNot) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  // The profile is switched to sequential mode first, which SetMode(0) then repeats as the same
  // mode.
  ASSERT_TRUE(state->SaveSettings(sequential(*state)).ok());
  state->StartRuntime();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(state->SetMode(0).ok());
  std::this_thread::sleep_for(150ms);
  // The 150 ms wait gives a wrongly started scan time to happen; the single call is the scan made
  // inside StartRuntime.
  EXPECT_EQ(rig.capture.Calls(), 1) << "the same mode starts no scan";

  // Mode 2 is a change, and it is stored as kCustom; the extra scan must come within 900 ms of
  // start, before the loop's own scan at 1 s.
  ASSERT_TRUE(state->SetMode(2).ok());
  EXPECT_TRUE(rig.capture.WaitCalls(2, 2s));
  const auto scanned = std::chrono::steady_clock::now();
  EXPECT_LT(scanned - started, 900ms) << "the loop's own scan comes 1 s after the first";
  EXPECT_EQ(rig.Stored().Settings.Mode, contracts::ProxyMode::kCustom);
  state->StopRuntime();
}

TEST(AppStateRuntime, AssignedProcessesAreEmptyBeforeStartAndListTheProxiedOnes) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  EXPECT_TRUE(state->AssignedProcessIDs().empty());
  ASSERT_TRUE(state->SaveNodes({Node("1")}).ok());
  ASSERT_TRUE(state->SaveSettings(sequential(*state)).ok());
  const std::int64_t ticks = nowTicks();
  // Two emulators and one non-emulator process; explorer.exe is never a candidate, and the two
  // emulators compete for the single window.
  rig.capture.Set({engine::test::Emulator(501, ticks), engine::test::Emulator(502, ticks + 10),
                   engine::test::Process(77, "explorer.exe")});
  state->StartRuntime();
  // One node with one window: 501 holds it, 502 is blocked.
  std::vector<std::int32_t> ids = state->AssignedProcessIDs();
  ASSERT_EQ(ids.size(), 1u);
  const std::int32_t holder = ids[0];
  // Either emulator may win the window, so the test accepts both and checks only that the identity
  // matches the holder.
  EXPECT_TRUE(holder == 501 || holder == 502);
  std::vector<contracts::ProcessIdentity> identities = state->AssignedProcesses();
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0].ProcessID, holder);
  EXPECT_NE(identities[0].CreationTimeUtcTicks, 0);
  state->StopRuntime();
}

TEST(AppStateRuntime, DeletingANodeKeepsTheNextNodesProcessOnItsEndpoint) {
  StateRig rig;
  std::vector<std::unique_ptr<StubSocksNode>> stubs;
  // HoldSilent stubs keep accepted connections open without answering, so a dial through the relay
  // stays visible at the stub.
  for (int i = 0; i < 3; ++i) stubs.push_back(std::make_unique<StubSocksNode>(talvex::test::HoldSilent));
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes({Node("1", stubs[0]->port()), Node("2", stubs[1]->port()),
                                Node("3", stubs[2]->port())})
                  .ok());
  contracts::ProfileSettings profile = sequential(*state);
  // Rules tie one VM to node 2 and another to node 3, so the delete below must drop the first rule
  // and renumber the second.
  profile.VMRules = {{"vm-on-2", "2"}, {"vm-on-3", "3"}};
  ASSERT_TRUE(state->SaveSettings(profile).ok());
  const std::int64_t ticks = nowTicks();
  rig.capture.Set({engine::test::Emulator(601, ticks), engine::test::Emulator(602, ticks + 10),
                   engine::test::Emulator(603, ticks + 20)});
  state->StartRuntime();
  engine::Engine& engine = *state->Runtime();
  ASSERT_TRUE(Eventually([&] { return engine.Snapshot().status.DriverReady; }));

  std::int32_t onTwo = 0;
  std::int32_t onThree = 0;
  // Three emulators over three one-window nodes each get a node; which process lands on which node
  // is not fixed, so the pids on nodes 2 and 3 are found from the snapshot.
  for (std::int32_t pid : {601, 602, 603}) {
    std::optional<AssignmentSnapshot> row = rowOf(engine, pid);
    ASSERT_TRUE(row.has_value()) << pid;
    if (row->NodeID == "2") onTwo = pid;
    if (row->NodeID == "3") onThree = pid;
  }
  ASSERT_NE(onTwo, 0);
  ASSERT_NE(onThree, 0);
  // The byte counter taken before the delete must be unchanged afterwards, which shows the
  // assignment moved with the renumbering and was not rebuilt.
  const std::int64_t sentBefore = rowOf(engine, onThree)->BytesSent;

  ASSERT_TRUE(state->DeleteNodes({"2"}).ok());
  // The explicit scan applies the delete now instead of waiting for the loop's next tick.
  engine.Scan();

  // The process on the old node 3 is on node 2 now, the same endpoint; the process of the deleted
  // node was decided afresh and found no free window.
  std::optional<AssignmentSnapshot> moved = rowOf(engine, onThree);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->NodeID, "2");
  EXPECT_EQ(moved->BytesSent, sentBefore);
  std::optional<AssignmentSnapshot> dropped = rowOf(engine, onTwo);
  ASSERT_TRUE(dropped.has_value());
  // The dropped process has no node and is in a blocked state, because the only other window is
  // already taken.
  EXPECT_TRUE(dropped->NodeID.empty());
  EXPECT_TRUE(dropped->State.starts_with("已阻断")) << dropped->State;
  std::vector<std::int32_t> assigned = state->AssignedProcessIDs();
  EXPECT_EQ(std::count(assigned.begin(), assigned.end(), onTwo), 0);
  EXPECT_EQ(std::count(assigned.begin(), assigned.end(), onThree), 1);
  // The VM rules followed the delete once: the old node 3 is the new 2, the deleted node's rule gone.
  const std::map<std::string, std::string> rules = {{"vm-on-3", "2"}};
  // Both the engine's rule map and the stored profile list must show the single renumbered rule.
  EXPECT_EQ(state->AllocationVMRulesForTest(), rules);
  EXPECT_EQ(state->Settings().VMRules, (std::vector<contracts::VMRule>{{"vm-on-3", "2"}}));

  // The relay dials the moved process's connects to the old node 3's endpoint.
  const nfapi::HandlerTable* table = rig.Table();
  ASSERT_NE(table, nullptr);
  asio::io_context io;
  asio::ip::tcp::socket client = dataplane::test::ConnectThroughRelay(
      io, dataplane::test::AnnounceThrough(*table, 1, static_cast<std::uint32_t>(onThree), kPublicIP, 80));
  std::vector<std::string> targets = stubs[2]->WaitTargets(1, 5s);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], "93.184.216.34:80");
  EXPECT_EQ(stubs[1]->Accepted(), 0);
  state->StopRuntime();
}

}  // namespace
}  // namespace talvex::ui
