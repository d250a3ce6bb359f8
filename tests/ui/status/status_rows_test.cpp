// The status list's rows in both process forms and for VMs, their cells, their signature and the
// byte counts' text.
#include "ui/status/status_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

using contracts::AssignmentSnapshot;
using contracts::VMStatusEntry;

// Builds a process row with creation ticks of 1000 + id, 10 bytes sent and 20 received, on node
// "1" unless told otherwise.
AssignmentSnapshot process(std::int32_t id, std::int32_t parent, std::string name, std::string node = "1") {
  AssignmentSnapshot a;
  a.Process = {id, 1000 + id};
  a.ParentProcessID = parent;
  a.ProcessName = std::move(name);
  a.NodeID = std::move(node);
  a.State = "已代理";
  a.BytesSent = 10;
  a.BytesReceived = 20;
  return a;
}

// Marks a row as a parent with aggregated fields. 3000 bytes sent shows as 3000 / 1024 = 2.93 KB,
// and 1536 received as 1.5 KB.
AssignmentSnapshot parentOf(AssignmentSnapshot a, std::int32_t kids) {
  a.ChildProcessCount = kids;
  a.AggregatedState = "等待网络连接";
  a.AggregatedBytesSent = 3000;
  a.AggregatedBytesReceived = 1536;
  return a;
}

// Node "2" has an empty host. Like an unknown node ID, it shows as "-".
const HostByID kHosts = {{"1", "10.0.0.1"}, {"2", ""}};

// The PID and name cells of every row, one "pid|name" text each.
std::vector<std::string> shown(const std::vector<StatusRow>& rows) {
  // Column 0 is the PID cell and column 1 the name cell.
  std::vector<std::string> out;
  for (const StatusRow& row : rows) out.push_back(statusCellText(row, 0) + "|" + statusCellText(row, 1));
  return out;
}

using Lines = std::vector<std::string>;

// A folded parent hides its whole subtree. Its row shows the aggregated state and bytes rather
// than its own 10 and 20. Parent 1 is not in the list, so 1234 counts as a root.
TEST(StatusProcessRows, CollapsedParentShowsPlusMarkAndAggregatedFields) {
  const std::vector<AssignmentSnapshot> list = {parentOf(process(1234, 1, "dnplayer.exe"), 2),
                                                process(1300, 1234, "child.exe"), process(1301, 1300, "grand.exe")};
  const std::vector<StatusRow> rows = buildProcessRows(list, false, {}, kHosts);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(statusCellText(rows[0], 0), "＋ 1234");
  EXPECT_EQ(statusCellText(rows[0], 1), "主 dnplayer.exe");
  EXPECT_EQ(statusCellText(rows[0], 2), "10.0.0.1");
  EXPECT_EQ(statusCellText(rows[0], 3), "等待网络连接");
  EXPECT_EQ(statusCellText(rows[0], 4), "2.93 KB");
  EXPECT_EQ(statusCellText(rows[0], 5), "1.5 KB");
  EXPECT_EQ(statusCellText(rows[0], 6), "");
  EXPECT_TRUE(rows[0].HasKids);
  EXPECT_FALSE(rows[0].Expanded);
}

// Children come out in ascending ID, not list order: 1310 precedes 1300 in the list, yet 1300 is
// shown first. The grandchild 1301 is not shown even though its own parent appears.
TEST(StatusProcessRows, ExpandedParentIsFollowedByItsDirectChildrenOnly) {
  const std::vector<AssignmentSnapshot> list = {process(1301, 1300, "grand.exe"), process(1310, 1234, "b.exe"),
                                                parentOf(process(1234, 0, "dnplayer.exe"), 3),
                                                process(1300, 1234, "a.exe")};
  const std::vector<StatusRow> rows = buildProcessRows(list, false, {1234}, kHosts);
  EXPECT_EQ(shown(rows), (Lines{"－ 1234|主 dnplayer.exe", "1300|└ 子 a.exe", "1310|└ 子 b.exe"}));
  EXPECT_TRUE(rows[1].IsChild && rows[1].IsSubRow);
}

// The independent form ignores the expanded set. Roots and children come out depth-first in
// ascending ID, with "子" on every non-root row, and the parent still shows its aggregated state.
TEST(StatusProcessRows, IndependentFormListsEveryProcessDepthFirstWithoutMarks) {
  const std::vector<AssignmentSnapshot> list = {process(1310, 1234, "b.exe"), process(900, 0, "other.exe"),
                                                process(1301, 1300, "grand.exe"),
                                                parentOf(process(1234, 0, "dnplayer.exe"), 3),
                                                process(1300, 1234, "a.exe")};
  const std::vector<StatusRow> rows = buildProcessRows(list, true, {1234}, kHosts);
  EXPECT_EQ(shown(rows), (Lines{"900|other.exe", "1234|主 dnplayer.exe", "1300|子 a.exe", "1301|子 grand.exe",
                                "1310|子 b.exe"}));
  for (const StatusRow& row : rows) EXPECT_FALSE(row.HasKids || row.Expanded || row.IsSubRow);
  EXPECT_EQ(statusCellText(rows[1], 3), "等待网络连接");
}

// Members of a loop that reaches no root still get a row each, in list order. In the folded form
// they appear as plain top-level rows, and in the flattened form each one is marked "子".
TEST(StatusProcessRows, LoopsThatReachNoRootStillGetRows) {
  struct Case {
    const char* name;
    std::vector<AssignmentSnapshot> list;
    Lines folded;
    Lines flattened;
  };
  const std::vector<Case> cases = {
      {"two-cycle",
       {process(7, 0, "root.exe"), process(20, 10, "b.exe"), process(10, 20, "a.exe")},
       {"7|root.exe", "20|b.exe", "10|a.exe"},
       {"7|root.exe", "20|子 b.exe", "10|子 a.exe"}},
      {"three-cycle",
       {process(3, 2, "c.exe"), process(1, 3, "a.exe"), process(2, 1, "b.exe")},
       {"3|c.exe", "1|a.exe", "2|b.exe"},
       {"3|子 c.exe", "1|子 a.exe", "2|子 b.exe"}},
      {"self-parent", {process(5, 5, "self.exe")}, {"5|self.exe"}, {"5|子 self.exe"}},
      {"child hanging from a loop",
       {process(30, 10, "hang.exe"), process(10, 20, "a.exe"), process(20, 10, "b.exe")},
       {"30|hang.exe", "10|a.exe", "20|b.exe"},
       {"30|子 hang.exe", "10|子 a.exe", "20|子 b.exe"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(buildProcessRows(c.list, false, {}, kHosts)), c.folded) << c.name;
    EXPECT_EQ(shown(buildProcessRows(c.list, true, {}, kHosts)), c.flattened) << c.name;
  }
}

// Process ID 0 shows an em dash while its node address still resolves. An empty host, an unknown
// node and an empty node ID all fall back to "-".
TEST(StatusProcessRows, NodeAddressAndProcessIDFallBack) {
  const std::vector<AssignmentSnapshot> list = {process(0, 0, "zero.exe", "1"), process(2, 0, "empty.exe", "2"),
                                                process(3, 0, "none.exe", "9"), process(4, 0, "blocked.exe", "")};
  const std::vector<StatusRow> rows = buildProcessRows(list, false, {}, kHosts);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(statusCellText(rows[0], 0), "—");
  EXPECT_EQ(statusCellText(rows[0], 2), "10.0.0.1");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(statusCellText(rows[i], 2), "-") << i;
}

TEST(StatusProcessRows, BadInputStaysBounded) {
  std::vector<AssignmentSnapshot> list;
  for (int i = 0; i < 5000; ++i) {
    // IDs repeat every 1700 entries. Parents of (i * 7) % 1700 make loops and self-parents, such
    // as i = 0 giving 0 with parent 0.
    AssignmentSnapshot a = process(i % 1700, (i * 7) % 1700, "p.exe");  // duplicate IDs, loops, self-parents, 0
    a.BytesSent = -5;
    a.ChildProcessCount = i % 3 == 0 ? -1 : 0;
    list.push_back(a);
  }
  // Adds ten separate three-member rings, for example 4000 → 4001 → 4002 → 4000.
  for (int i = 0; i < 30; ++i) list.push_back(process(4000 + i, 4000 + (i + 1) % 3 + (i / 3) * 3, "ring.exe"));
  for (const bool independent : {false, true}) {
    const std::vector<StatusRow> rows = buildProcessRows(list, independent, {0, 7}, kHosts);
    // Row count stays within twice the input in both forms. Negative byte counts show as "0 B".
    EXPECT_LE(rows.size(), list.size() * 2) << independent;
    EXPECT_FALSE(rows.empty());
    EXPECT_FALSE(statusRowsSignature(rows).empty());
    EXPECT_EQ(statusCellText(rows.front(), 4), "0 B");
  }
}

// The state is padded with spaces to exercise trimming, and up and down counts are set so they
// take priority over the byte counts.
VMStatusEntry vm(std::string id, bool online) {
  VMStatusEntry entry;
  entry.ID = std::move(id);
  entry.Name = "win10";
  entry.Online = online;
  entry.Pid = 4321;
  entry.NodeID = "1";
  entry.State = "  已接管 ";
  entry.UpBytes = 2048;
  entry.DownBytes = 1024;
  return entry;
}

// Offline VMs get no row. A state that is only spaces falls back to "已代理", and zero up and down
// counts fall back to the byte counts. An unknown node ID falls back to the VM's NodeIP, while an
// empty host still shows "-".
TEST(StatusVMRows, OnlineVMsOnlyWithTheirOwnFallbacks) {
  VMStatusEntry quiet = vm("b", true);
  quiet.State = " ";
  quiet.UpBytes = 0;
  quiet.DownBytes = 0;
  quiet.BytesSent = 5;
  quiet.BytesReceived = 7;
  quiet.NodeID = "9";
  quiet.NodeIP = "10.1.1.9";
  VMStatusEntry bare = vm("c", true);
  bare.Name = "";
  bare.NodeID = "2";
  const std::vector<VMStatusEntry> list = {vm("a", true), vm("off", false), quiet, bare};
  const std::vector<StatusRow> rows = buildVMRows(list, kHosts);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(statusCellText(rows[0], 0), "4321");
  EXPECT_EQ(statusCellText(rows[0], 1), "VM win10");
  EXPECT_EQ(statusCellText(rows[0], 2), "10.0.0.1");
  EXPECT_EQ(statusCellText(rows[0], 3), "已接管");
  EXPECT_EQ(statusCellText(rows[0], 4), "2 KB");
  EXPECT_EQ(statusCellText(rows[1], 2), "10.1.1.9");
  EXPECT_EQ(statusCellText(rows[1], 3), "已代理");
  EXPECT_EQ(statusCellText(rows[1], 4), "5 B");
  EXPECT_EQ(statusCellText(rows[1], 5), "7 B");
  EXPECT_EQ(statusCellText(rows[2], 1), "VM ");
  EXPECT_EQ(statusCellText(rows[2], 2), "-");
  // rows[0] and rows[1] share PID 4321 and still get different keys.
  EXPECT_NE(statusRowKey(rows[0]), statusRowKey(rows[1]));
}

TEST(StatusRowsSignature, ChangesExactlyWhenAShownValueFlagOrChildCountDoes) {
  StatusRow base;
  // StatusRow has AssignmentSnapshot as a base, so this assigns only the snapshot part and leaves
  // the row flags at their defaults.
  static_cast<AssignmentSnapshot&>(base) = process(10, 0, "a.exe");
  base.NodeIP = "10.0.0.1";
  const std::string before = statusRowsSignature(std::vector<StatusRow>{base});
  struct Case {
    const char* name;
    void (*change)(StatusRow&);
    bool changes;
  };
  // Going by these cases, the signature covers shown cells, flags and child count. It leaves out
  // creation ticks, the aggregated fields of a row without children, a node ID that maps to the
  // same host, and latency.
  const Case cases[] = {
      {"pid", [](StatusRow& r) { r.Process.ProcessID = 11; }, true},
      {"name", [](StatusRow& r) { r.ProcessName = "b.exe"; }, true},
      {"node ip", [](StatusRow& r) { r.NodeIP = "10.0.0.2"; }, true},
      {"state", [](StatusRow& r) { r.State = "代理连接失败"; }, true},
      {"sent", [](StatusRow& r) { r.BytesSent += 1; }, true},
      {"received", [](StatusRow& r) { r.BytesReceived += 1; }, true},
      {"vm", [](StatusRow& r) { r.IsVM = true; }, true},
      {"child", [](StatusRow& r) { r.IsChild = true; }, true},
      {"sub row", [](StatusRow& r) { r.IsSubRow = true; }, true},
      {"has kids", [](StatusRow& r) { r.HasKids = true; }, true},
      {"expanded", [](StatusRow& r) { r.Expanded = true; }, true},
      {"child count", [](StatusRow& r) { r.ChildProcessCount = 1; }, true},
      {"creation time", [](StatusRow& r) { r.Process.CreationTimeUtcTicks = 77; }, false},
      {"aggregated of a lone process", [](StatusRow& r) { r.AggregatedBytesSent = 99; }, false},
      {"node id with the same host", [](StatusRow& r) { r.NodeID = "5"; }, false},
      {"latency", [](StatusRow& r) { r.DetectionLatencyMs = 30; }, false},
  };
  for (const Case& c : cases) {
    StatusRow row = base;
    c.change(row);
    EXPECT_EQ(statusRowsSignature(std::vector<StatusRow>{row}) != before, c.changes) << c.name;
  }
}

// The unit is fixed while the value is below 1024, before rounding. 1048575 is 1023.999 KB and
// prints as "1024 KB", not "1 MB". 123456789 / 1048576 = 117.737, which prints as 117.74 MB. TB is
// the largest unit, so 2^60 bytes gives 1048576 TB. Negative counts show as 0 B.
TEST(FormatBytes, ChoosesTheUnitBeforeRounding) {
  struct Case {
    std::int64_t count;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024 KB"},
      {123456789, "117.74 MB"},
      {-5, "0 B"},
      {std::int64_t{1} << 60, "1048576 TB"},
      {INT64_MAX, "8388608 TB"},
      {5LL * 1024 * 1024 * 1024, "5 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.count), c.want) << c.count;
}

// These are the texts the crash context uses for the subprocess option.
TEST(BoolText, NamesBothStates) {
  EXPECT_EQ(boolText(true), "勾选");
  EXPECT_EQ(boolText(false), "未勾选");
}

}  // namespace
}  // namespace talvex::ui
