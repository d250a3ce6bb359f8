// The application state's test jobs through the real prober: the start checks, the automatic first
// job, and how results merge back while the library changes under the job.
#include "ui/state/app_state.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stub_socks_node.hpp"
#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

using contracts::NodeRecord;
using test::Node;
using test::StateRig;
using talvex::test::StubSocksNode;

// A node that accepts and never answers holds its test for the handshake limit (3 s), so a job
// over it is still running while the test acts.
struct SilentNodes {
  // Each test here builds this before rig.Open(), setting a probe target so that every test of a
  // node dials the stub and then waits for a greeting that never comes.
  SilentNodes(StateRig& rig, int count) {
    // With a target to reach, the test dials the node and waits for its greeting.
    rig.probeSettings.Targets = {{"egress.test", 443, "egress.test"}};
    // The stubs live as long as this struct, so their ports stay open for the whole job, including
    // any job still running when a node is deleted or edited.
    for (int i = 0; i < count; ++i) stubs.push_back(std::make_unique<StubSocksNode>());
  }
  std::vector<NodeRecord> Nodes() const {
    std::vector<NodeRecord> nodes;
    // IDs run "1".."count" in order and node ID k points at stubs[k-1]'s port; later checks rely
    // on this, e.g. stubs[2] is node 3's endpoint.
    for (std::size_t i = 0; i < stubs.size(); ++i) nodes.push_back(Node(std::to_string(i + 1), stubs[i]->port()));
    return nodes;
  }
  std::vector<std::unique_ptr<StubSocksNode>> stubs;
};

// A node counts as tested once its health text differs from the value a loaded stale node or a new
// or re-pointed node carries.
bool tested(const NodeRecord& node) { return node.LastHealth != "未验证"; }

TEST(AppStateStartTest, RefusesNoSelectionARunningJobAndVanishedNodes) {
  StateRig rig;
  SilentNodes silent(rig, 3);
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(silent.Nodes()).ok());

  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::string want;  // the message, or the error's
    bool ok;
  };
  // 10,000 numeric IDs plus an unknown and a blank one: only IDs 1..3 exist, so the start counts 3
  // and the rest are skipped rather than refused; the "gone" case fails only because none of its
  // IDs match.
  std::vector<std::string> many;
  for (int i = 1; i <= 10'000; ++i) many.push_back(std::to_string(i));
  many.push_back("abc");
  many.push_back(" ");
  const std::vector<Case> cases = {
      {"no IDs", {}, "请先选择节点。", false},
      {"gone", {"9", " ", "x"}, "所选节点不存在，可能已被删除。", false},
      {"three of ten thousand", many, "已开始后台检测 3 个节点", true},
      {"while it runs", {"1"}, "已有节点任务正在执行，请等待完成或先取消。", false},
  };
  // The cases share one state and run in order: the fourth start is refused only because the third
  // case's job over silent nodes is still inside its 3 s handshake.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contracts::Result<std::string> started = state->StartTest(c.ids, "import");
    ASSERT_EQ(started.ok(), c.ok);
    EXPECT_EQ(started.ok() ? *started : started.error().message(), c.want);
  }
  // The progress still describes the third case's job, with kind "import" and 3 nodes, so the
  // refused start left it in place.
  std::optional<contracts::NodeJobProgress> job = state->Job();
  ASSERT_TRUE(job.has_value());
  EXPECT_TRUE(job->Active);
  EXPECT_EQ(job->Kind, "import");
  EXPECT_EQ(job->Total, 3);

  // Once the cancelled job has ended, it no longer blocks a start, and a new job of a different
  // kind begins with its own count.
  state->CancelJob();
  ASSERT_TRUE(test::JobEnds(*state));
  EXPECT_TRUE(state->Job()->Cancelled);
  contracts::Result<std::string> again = state->StartTest({"2"}, "test");
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, "已开始后台检测 1 个节点");
  state->CancelJob();
}

TEST(AppStateAutoTestOnce, TestsTheEnabledNodesOnceAndCountsAnEmptyRunAsDone) {
  {
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    std::vector<NodeRecord> nodes = {Node("1"), Node("2"), Node("3")};
    nodes[1].Enabled = false;
    ASSERT_TRUE(state->SaveNodes(nodes).ok());
    // Node 2 is disabled, so the automatic job covers only nodes 1 and 3, which gives a total of 2
    // of the 3 nodes.
    state->AutoTestOnce();
    std::optional<contracts::NodeJobProgress> job = state->Job();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->Kind, "test");
    EXPECT_EQ(job->Total, 2);
    ASSERT_TRUE(test::JobEnds(*state));
    state->AutoTestOnce();
    EXPECT_EQ(state->Job()->Total, 2) << "a second call never starts a job";
  }
  {
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    std::vector<NodeRecord> nodes = {Node("1")};
    nodes[0].Enabled = false;
    ASSERT_TRUE(state->SaveNodes(nodes).ok());
    // With every node disabled, no job starts, yet this call still uses up the single automatic
    // run, so enabling a node and calling again starts nothing.
    state->AutoTestOnce();
    EXPECT_FALSE(state->Job().has_value());
    ASSERT_TRUE(state->SetEnabled({"1"}, true).ok());
    state->AutoTestOnce();
    EXPECT_FALSE(state->Job().has_value()) << "the empty run counted as done";
  }
  {
    StateRig rig;
    std::unique_ptr<AppState> state = rig.Open();
    ASSERT_TRUE(state->SaveNodes({Node("1")}).ok());
    // A job started by hand before the first automatic call makes that call start nothing of its
    // own.
    ASSERT_TRUE(state->StartTest({"1"}, "incremental").ok());
    state->AutoTestOnce();
    EXPECT_EQ(state->Job()->Kind, "incremental") << "a job already started stands in for the automatic one";
  }
}

TEST(AppStateJobMerge, AnEqualSecondResultKeepsTheFirstCheckTime) {
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes({Node("1")}).ok());
  ASSERT_TRUE(state->StartTest({"1"}, "test").ok());
  // Node("1") gets the fixture's default endpoint, and the test waits up to 20 s for the first
  // result to reach the published list; the stored copy already has a check time, so that merge
  // was saved.
  ASSERT_TRUE(engine::test::Eventually([&] { return tested((*state->Nodes())[0]); }, 20s));
  const NodeRecord first = (*state->Nodes())[0];
  ASSERT_TRUE(first.LastCheckedAt.has_value());
  EXPECT_EQ(first.StatusShort, "连接失败") << first.LastHealth;
  ASSERT_TRUE(rig.Stored().Nodes[0].LastCheckedAt.has_value());

  // The second run gives the same connection-failure result; after the reset, the stored node must
  // still carry the first run's check time and text.
  ASSERT_TRUE(state->StartTest({"1"}, "test").ok());
  ASSERT_TRUE(test::JobEnds(*state));
  state.reset();  // joins the job's task, merge included

  const NodeRecord stored = rig.Stored().Nodes[0];
  EXPECT_EQ(stored.LastHealth, first.LastHealth);
  EXPECT_EQ(stored.LastCheckedAt, first.LastCheckedAt);
}

TEST(AppStateJobMerge, ADeleteDuringTheJobLeavesNoResultOnARenumberedNode) {
  StateRig rig;
  SilentNodes silent(rig, 3);
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(silent.Nodes()).ok());
  ASSERT_TRUE(state->StartTest({"1", "2", "3"}, "test").ok());
  // The delete lands while all three tests are held by the silent stubs; old node 3 becomes ID 2
  // on stubs[2]'s port, so a result must match both ID and endpoint to be merged.
  ASSERT_TRUE(state->DeleteNodes({"2"}).ok());
  ASSERT_TRUE(test::JobEnds(*state));
  state.reset();

  const std::vector<NodeRecord> stored = rig.Stored().Nodes;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(tested(stored[0])) << "node 1 kept its ID and endpoint";
  EXPECT_EQ(stored[1].Port, silent.stubs[2]->port());
  EXPECT_FALSE(tested(stored[1])) << "the old node 3 must not carry the old node 2's result: " << stored[1].LastHealth;
}

TEST(AppStateJobMerge, AnEditDuringTheJobLeavesTheEditedNodeUntested) {
  StateRig rig;
  SilentNodes silent(rig, 3);
  std::unique_ptr<AppState> state = rig.Open();
  std::vector<NodeRecord> nodes = silent.Nodes();
  // Only two nodes are saved, which leaves stubs[2] as an endpoint no node uses; the edit below
  // moves node 2 onto it mid-job, so node 2's old result no longer fits.
  nodes.pop_back();
  ASSERT_TRUE(state->SaveNodes(nodes).ok());
  ASSERT_TRUE(state->StartTest({"1", "2"}, "test").ok());
  std::vector<NodeRecord> edited = *state->Nodes();
  edited[1].Port = silent.stubs[2]->port();
  ASSERT_TRUE(state->SaveNodes(edited).ok());
  ASSERT_TRUE(test::JobEnds(*state));
  state.reset();

  const std::vector<NodeRecord> stored = rig.Stored().Nodes;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(tested(stored[0]));
  EXPECT_FALSE(tested(stored[1])) << stored[1].LastHealth;
}

}  // namespace
}  // namespace talvex::ui
