// The status page's refresh: nothing without an engine, the metrics, the crash reporter's counts and
// context, the table reset only on a changed signature, the host index kept over a shared list,
// and the rows as the table reads them.
#include "ui/status/status_model.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

using contracts::AssignmentSnapshot;
using contracts::NodeRecord;
using contracts::ProxyMode;

// Creation ticks are 5000 + id, so process 10 gets the key "p:10:5010". Each row receives 1 byte,
// which the traffic sums below rely on.
AssignmentSnapshot assigned(std::int32_t id, std::int32_t parent, std::int64_t sent) {
  AssignmentSnapshot a;
  a.Process = {id, 5000 + id};
  a.ParentProcessID = parent;
  a.ProcessName = "p" + std::to_string(id) + ".exe";
  a.NodeID = "1";
  a.State = "已代理";
  a.BytesSent = sent;
  a.BytesReceived = 1;
  return a;
}

// Builds a node record with only ID, host and enabled set.
NodeRecord node(std::string id, std::string host, bool enabled) {
  NodeRecord n;
  n.ID = std::move(id);
  n.Host = std::move(host);
  n.Enabled = enabled;
  return n;
}

// A scripted engine and state: what each refresh reads, and what it told the crash reporter.
struct Fixture {
  // Left empty, this means no engine is running. Refresh then returns nothing.
  std::optional<engine::Snapshot> snapshot;
  // Two nodes, one enabled and one disabled. Tests replace the shared pointer to simulate a new
  // node list.
  NodeList nodes = std::make_shared<const std::vector<NodeRecord>>(
      std::vector<NodeRecord>{node("1", "10.0.0.1", true), node("2", "10.0.0.2", false)});
  contracts::ProfileSettings settings;
  // Counts calls to the node source, so a test can prove the source was never read without an
  // engine.
  int nodeReads = 0;
  // Holds the last arguments passed to updateCounts, as {processes, nodes, VM rules}.
  std::vector<std::int64_t> counts;
  std::string extra;

  // Every source lambda captures this and reads the current fields on each refresh. That lets a
  // test change f.snapshot or f.nodes between refreshes, and it means the Fixture must outlive the
  // model.
  StatusModel model() {
    StatusSource source;
    source.snapshot = [this] { return snapshot; };
    source.nodes = [this] {
      ++nodeReads;
      return nodes;
    };
    source.settings = [this] { return settings; };
    StatusCrashContext crash;
    crash.updateCounts = [this](std::int64_t p, std::int64_t n, std::int64_t a) { counts = {p, n, a}; };
    crash.setExtra = [this](std::string_view text) { extra = text; };
    return StatusModel(source, crash);
  }
};

// Wraps assignments in a snapshot whose driver is ready, so the service line reads as healthy
// unless a test says otherwise.
engine::Snapshot healthy(std::vector<AssignmentSnapshot> assignments) {
  engine::Snapshot snapshot;
  snapshot.assignments = std::move(assignments);
  snapshot.status.DriverReady = true;
  return snapshot;
}

TEST(StatusRefresh, WithoutAnEngineNothingIsReadOrChanged) {
  Fixture f;
  StatusModel model = f.model();
  // refresh returns an empty optional without an engine, and rowCount stays at 0.
  EXPECT_FALSE(model.refresh());
  EXPECT_EQ(f.nodeReads, 0);
  EXPECT_TRUE(f.counts.empty());
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(StatusRefresh, TellsTheCrashReporterCountsAndContext) {
  Fixture f;
  f.snapshot = healthy({assigned(1, 0, 5), assigned(2, 0, 5), assigned(3, 0, 5)});
  f.settings.VMRules = {{"vm-a", "1"}};
  f.settings.Mode = ProxyMode::kCustom;
  f.settings.SubprocessIndependentIP = true;
  StatusModel model = f.model();
  ASSERT_TRUE(model.refresh());
  // Three assignments, two nodes in the fixture's list, and one VM rule.
  EXPECT_EQ(f.counts, (std::vector<std::int64_t>{3, 2, 1}));
  // The extra context names the mode and gives the subprocess option through boolText.
  EXPECT_EQ(f.extra, "模式=自定义游戏进程 子进程独立IP=勾选");
}

// Service text and colour follow DriverReady alone. The health line appears only when the driver
// is not ready, showing the status message, or a fixed text when the message is empty.
TEST(StatusMetrics, HealthyOrNotWithTheHealthLine) {
  struct Case {
    const char* name;
    bool driverReady;
    std::string message;
    const char* service;
    bool healthShown;
    const char* health;
  };
  const Case cases[] = {
      {"healthy", true, "数据面已就绪", "运行正常", false, ""},
      {"driver missing", false, "驱动未加载", "需要检查", true, "驱动未加载"},
      {"no message", false, "", "需要检查", true, "数据面状态未知。"},
  };
  const std::vector<NodeRecord> nodes = {node("1", "a", true), node("2", "b", false), node("3", "c", true)};
  for (const Case& c : cases) {
    engine::Snapshot snapshot = healthy({assigned(1, 0, 100), assigned(2, 1, 1000)});
    snapshot.status.DriverReady = c.driverReady;
    snapshot.status.Message = c.message;
    // Nodes read as enabled over total, here 2 of 3. Traffic is 1102 bytes, which is 1102 / 1024 =
    // 1.076, rounded to 1.08 KB.
    const StatusMetrics m = statusMetrics(snapshot, nodes, ProxyMode::kSequential);
    EXPECT_EQ(m.service.text, c.service) << c.name;
    EXPECT_EQ(m.service.colour, c.driverReady ? kHealthyColour : kUnhealthyColour) << c.name;
    EXPECT_EQ(m.healthShown, c.healthShown) << c.name;
    if (c.healthShown) {
      EXPECT_EQ(m.health.text, c.health) << c.name;
    }
    EXPECT_EQ(m.nodes, "2 / 3") << c.name;
    EXPECT_EQ(m.processes, "2") << c.name;
    EXPECT_EQ(m.traffic, "1.08 KB") << c.name;  // own counts only: 100 + 1 + 1000 + 1
  }
}

// The process's own bytes are 1023 + 1 = 1024. In VM mode only the online VM adds its 1024 up and
// 1024 down, giving 3072 = "3 KB". Other modes show just the 1024 bytes, "1 KB".
TEST(StatusMetrics, VMModeAddsTheOnlineVMsGatewayCounters) {
  engine::Snapshot snapshot = healthy({assigned(1, 0, 1023)});
  contracts::VMStatusEntry on;
  on.Online = true;
  on.UpBytes = 1024;
  on.DownBytes = 1024;
  contracts::VMStatusEntry off = on;
  off.Online = false;
  snapshot.vmRows = {on, off};
  EXPECT_EQ(statusMetrics(snapshot, {}, ProxyMode::kVM).traffic, "3 KB");
  EXPECT_EQ(statusMetrics(snapshot, {}, ProxyMode::kCustom).traffic, "1 KB");
}

// A reset happens only when the row signature changes. A new status message is not part of any
// row, while one more received byte is.
TEST(StatusRefresh, ResetsTheTableOnlyWhenTheSignatureChanges) {
  Fixture f;
  f.snapshot = healthy({assigned(10, 0, 5), assigned(11, 0, 5)});
  StatusModel model = f.model();
  EXPECT_TRUE(model.refresh()->rowsReset);
  EXPECT_FALSE(model.refresh()->rowsReset);
  f.snapshot->status.Message = "another message";  // not a row value
  EXPECT_FALSE(model.refresh()->rowsReset);
  f.snapshot->assignments[1].BytesReceived += 1;
  EXPECT_TRUE(model.refresh()->rowsReset);
  // Column 5 is bytes received: 1 + 1 = 2 B.
  EXPECT_EQ(model.text(1, 5), "2 B");
  // Switching to VM mode changes the mode text and replaces the process rows with VM rows. There
  // are none here, so the table becomes empty.
  f.settings.Mode = ProxyMode::kVM;
  const std::optional<StatusUpdate> vm = model.refresh();
  EXPECT_TRUE(vm->rowsReset);
  EXPECT_EQ(vm->modeText, "当前代理模式：虚拟机代理模式");
  EXPECT_EQ(model.rowCount(), 0);
}

// The host cell is column 2. A new list where ID "1" appears twice maps it to the later host, and
// a null list leaves the cell as "-".
TEST(StatusRefresh, HostIndexFollowsANewNodeListAndKeepsTheSharedOne) {
  Fixture f;
  f.snapshot = healthy({assigned(10, 0, 5)});
  StatusModel model = f.model();
  ASSERT_TRUE(model.refresh());
  EXPECT_EQ(model.text(0, 2), "10.0.0.1");
  f.nodes = std::make_shared<const std::vector<NodeRecord>>(
      std::vector<NodeRecord>{node("1", "10.0.0.7", true), node("1", "10.0.0.8", true)});
  EXPECT_TRUE(model.refresh()->rowsReset);
  EXPECT_EQ(model.text(0, 2), "10.0.0.8");  // the later duplicate wins
  f.nodes = nullptr;
  ASSERT_TRUE(model.refresh());
  EXPECT_EQ(model.text(0, 2), "-");
}

// update returns a reference to its map. The same shared pointer gives back the same map without
// rebuilding, while a different pointer rebuilds from that list.
TEST(HostIndex, RebuildsOnlyForAnotherList) {
  HostIndex index;
  auto list = std::make_shared<const std::vector<NodeRecord>>(std::vector<NodeRecord>{node("1", "a", true)});
  const HostByID* first = &index.update(list);
  EXPECT_EQ(first->at("1"), "a");
  EXPECT_EQ(&index.update(list), first);
  auto other = std::make_shared<const std::vector<NodeRecord>>(std::vector<NodeRecord>{node("1", "b", true)});
  EXPECT_EQ(index.update(other).at("1"), "b");
}

// Toggling changes the set of expanded parents, and the next refresh resets the rows to show the
// child. The set is kept even while the parent is gone from the snapshot, so it reopens unfolded
// when it returns.
TEST(StatusModelRows, ToggleUnfoldsAndFoldsAParentAndNeverPrunes) {
  Fixture f;
  AssignmentSnapshot parent = assigned(1234, 0, 5);
  parent.ChildProcessCount = 1;
  f.snapshot = healthy({parent, assigned(1300, 1234, 5)});
  StatusModel model = f.model();
  ASSERT_TRUE(model.refresh());
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.text(0, 0), "＋ 1234");
  ASSERT_TRUE(model.toggle(*model.rowAt(0)));
  ASSERT_TRUE(model.refresh()->rowsReset);
  EXPECT_EQ(model.text(0, 0), "－ 1234");
  EXPECT_EQ(model.text(1, 1), "└ 子 p1300.exe");
  EXPECT_FALSE(model.toggle(*model.rowAt(1)));  // a child has no children of its own here

  f.snapshot->assignments.clear();  // the parent exits and comes back
  ASSERT_TRUE(model.refresh());
  EXPECT_TRUE(model.expanded().contains(1234));
  f.snapshot = healthy({parent, assigned(1300, 1234, 5)});
  ASSERT_TRUE(model.refresh());
  EXPECT_EQ(model.text(0, 0), "－ 1234");

  ASSERT_TRUE(model.toggle(*model.rowAt(0)));
  ASSERT_TRUE(model.refresh());
  EXPECT_EQ(model.rowCount(), 1);
}

// Keys are "p:<pid>:<creation ticks>", so find only matches the same process identity. Row indexes
// out of range give empty text and no row.
TEST(StatusModelRows, KeysNameProcessesByIdentityAndRowsOutsideAreEmpty) {
  Fixture f;
  f.snapshot = healthy({assigned(10, 0, 5), assigned(11, 0, 5)});
  StatusModel model = f.model();
  ASSERT_TRUE(model.refresh());
  EXPECT_EQ(model.key(0), "p:10:5010");
  EXPECT_EQ(model.find("p:11:5011"), 1);
  EXPECT_EQ(model.find("p:11:1"), std::nullopt);  // the same ID of another process
  EXPECT_EQ(model.text(2, 0), "");
  EXPECT_EQ(model.text(-1, 0), "");
  EXPECT_EQ(model.rowAt(2), std::nullopt);
  EXPECT_EQ(model.rowAt(std::nullopt), std::nullopt);
  f.snapshot->assignments.erase(f.snapshot->assignments.begin());
  ASSERT_TRUE(model.refresh());
  // After the first row is removed, the key index is rebuilt, so process 11 is found at row 0.
  EXPECT_EQ(model.find("p:11:5011"), 0);  // the index is made again after a reset
}

}  // namespace
}  // namespace talvex::ui
