// Merging a job's results by ID and endpoint, and reading the assigned processes of a snapshot.
#include "ui/state/detail/merge_results.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/node_record.hpp"

namespace talvex::ui::detail {
namespace {

using contracts::AssignmentSnapshot;
using contracts::NodeRecord;

NodeRecord node(std::string id, std::int32_t port) {
  NodeRecord n = talvex::test::MakeNode({.id = std::move(id), .host = "127.0.0.1", .port = port});
  n.Region = "本地";
  return n;
}

// Converts whole seconds to a Time whose first field counts nanoseconds, so at(10) gives
// {10'000'000'000, 0}. Cases compare check times through this helper only.
contracts::Time at(std::int64_t seconds) { return contracts::Time{seconds * 1'000'000'000, 0}; }

// Returns a copy of a node as a finished job reports it, checked at second 100 by default.
// UdpCapable is set to 1 so a case can see that a merged node takes the result's other fields
// along with health, latency and region.
NodeRecord tested(NodeRecord n, std::string health, std::optional<std::int32_t> latency, std::string region,
                  std::int64_t checkedAt = 100) {
  n.LastHealth = std::move(health);
  n.LastLatencyMs = latency;
  n.Region = std::move(region);
  n.LastCheckedAt = at(checkedAt);
  n.UdpCapable = 1;
  return n;
}

// Each case merges results into the current list. A "changes" of false means MergeResults returns
// nullopt, and the current list is what stays in force.
TEST(MergeResults, ChangesOnlyNodesWhoseResultDiffersAndStillMatchesTheEndpoint) {
  NodeRecord stored = node("1", 1001);
  stored.LastHealth = "正常 50ms";
  stored.LastLatencyMs = 50;
  stored.LastCheckedAt = at(10);

  struct Case {
    std::string name;
    std::vector<NodeRecord> current;
    std::vector<NodeRecord> results;
    bool changes;
    std::function<void(const NodeRecord&)> check;  // on the first node of the merged (or current) list
  };
  // Results are matched to stored nodes by ID and by endpoint. The last three cases show that a
  // different port, a changed password or an unknown ID each leave the stored node as it was.
  const std::vector<Case> cases = {
      {"equal health, latency and region keep even the check time", {stored},
       {tested(stored, "正常 50ms", 50, "本地")}, false,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastCheckedAt, at(10)); }},
      {"an empty region keeps the stored one and alone changes nothing", {stored},
       {tested(stored, "正常 50ms", 50, "")}, false, [](const NodeRecord& n) { EXPECT_EQ(n.Region, "本地"); }},
      {"a new latency with an empty region", {stored}, {tested(stored, "正常 50ms", 70, "")}, true,
       [](const NodeRecord& n) {
         EXPECT_EQ(n.LastLatencyMs, 70);
         EXPECT_EQ(n.Region, "本地");
         EXPECT_EQ(n.LastCheckedAt, at(100));
         EXPECT_EQ(n.UdpCapable, 1);
       }},
      {"latency none against set", {stored}, {tested(stored, "正常 50ms", std::nullopt, "本地")}, true,
       [](const NodeRecord& n) { EXPECT_FALSE(n.LastLatencyMs.has_value()); }},
      {"another region", {stored}, {tested(stored, "正常 50ms", 50, "上海")}, true,
       [](const NodeRecord& n) { EXPECT_EQ(n.Region, "上海"); }},
      {"another health", {stored}, {tested(stored, "连接失败: refused", 50, "本地")}, true,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastHealth, "连接失败: refused"); }},
      {"a later duplicate wins", {stored},
       {tested(stored, "连接失败: a", 50, "本地"), tested(stored, "连接失败: b", 50, "本地")}, true,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastHealth, "连接失败: b"); }},
      // The node renumbered into ID 1 after a delete is another endpoint: the result of the old 1
      // is not its result.
      {"an ID that now names another endpoint", {node("1", 1003)}, {tested(stored, "连接失败: x", 9, "本地")}, false,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastHealth, "未验证"); }},
      {"an edited password", {[&] { NodeRecord n = stored; n.Password = "new"; return n; }()},
       {tested(stored, "连接失败: x", 9, "本地")}, false,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastHealth, "正常 50ms"); }},
      {"an ID deleted during the job", {stored}, {tested(node("7", 1001), "连接失败: x", 9, "本地")}, false,
       [](const NodeRecord& n) { EXPECT_EQ(n.LastHealth, "正常 50ms"); }},
  };
  // SCOPED_TRACE tags every failure inside the loop with the case name, including failures raised
  // by the check lambda.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::vector<NodeRecord>> merged = MergeResults(c.current, c.results);
    EXPECT_EQ(merged.has_value(), c.changes);
    // When nothing changed, the check reads the current list, which shows that the stored values
    // stand, such as the check time staying at(10) rather than at(100).
    const std::vector<NodeRecord>& list = merged ? *merged : c.current;
    // The merged list always keeps the current size, because results never add nodes or drop them.
    ASSERT_EQ(list.size(), c.current.size());
    c.check(list[0]);
  }
}

// Node 2 has no result, so the whole record must come through unchanged, not just its health.
TEST(MergeResults, LeavesNodesAddedDuringTheJobAlone) {
  std::vector<NodeRecord> current = {node("1", 1001), node("2", 1002)};
  std::vector<NodeRecord> results = {tested(node("1", 1001), "连接失败: x", 3, "本地")};
  std::optional<std::vector<NodeRecord>> merged = MergeResults(current, results);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ((*merged)[0].LastHealth, "连接失败: x");
  EXPECT_EQ((*merged)[1], current[1]);
}

// Builds an assignment row whose process identity is {pid, ticks}.
AssignmentSnapshot row(std::int32_t pid, std::int64_t ticks, std::string nodeID, std::string state) {
  AssignmentSnapshot r;
  r.Process = {pid, ticks};
  r.NodeID = std::move(nodeID);
  r.State = std::move(state);
  return r;
}

// Going by the wanted list, a row is kept only if its process ID is above 0, its node ID is
// non-empty and its state is not one of the "已阻断" states. A failed proxy state such as row 70
// still counts. A repeated process ID keeps its first identity, so {30, 1} is kept and {30, 2} is
// dropped.
TEST(AssignedIdentities, KeepsEachAssignedProcessOnceInSnapshotOrder) {
  const std::vector<AssignmentSnapshot> rows = {
      row(30, 1, "2", "已代理"),
      row(10, 1, "1", "等待网络连接"),
      row(30, 2, "1", "等待网络连接"),           // the same process ID again
      row(40, 1, "", "已阻断：没有可用节点"),    // blocked: no node
      row(50, 1, "3", "已阻断：测试"),           // blocked with a node named
      row(0, 0, "1", "已代理"),                  // a VM row without a process
      row(-4, 0, "1", "已代理"),
      row(60, 1, "", "等待网络连接"),            // no node
      row(70, 9, "3", "代理连接失败"),
  };
  std::vector<contracts::ProcessIdentity> want = {{30, 1}, {10, 1}, {70, 9}};
  EXPECT_EQ(AssignedIdentities(rows), want);
  // An empty snapshot yields an empty list, not an error.
  EXPECT_TRUE(AssignedIdentities({}).empty());
}

}  // namespace
}  // namespace talvex::ui::detail
