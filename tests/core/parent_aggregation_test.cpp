/*
 * Checks AggregateParentAssignments, which fills each parent row with the count, summed bytes and
 * combined state of its distinct descendants while leaving the row's own byte fields alone. The
 * row helper builds a snapshot identified by process ID and ticks, with a parent ID, a state text
 * and byte counts. The cases pin which row collects for a repeated ID, when a child is too old to
 * belong to its parent, how self-links, cycles and repeated identities end, and how states rank.
 */
#include "core/parent_aggregation.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace talvex::core {
namespace {

using contracts::AssignmentSnapshot;

// The four state texts the tests roll up. Any other text stands on its own, as the last state case
// shows.
constexpr const char* kWaiting = "等待网络连接";
constexpr const char* kProxied = "已代理";
constexpr const char* kFailed = "代理连接失败";
constexpr const char* kBlocked = "已阻断：没有可用节点。";

// A process is identified by the pair of ID and ticks. The state defaults to waiting and the byte
// counts to zero.
AssignmentSnapshot row(std::int32_t pid, std::int32_t parent, std::int64_t ticks, std::string state = kWaiting,
                       std::int64_t sent = 0, std::int64_t received = 0) {
  AssignmentSnapshot a;
  a.Process = {pid, ticks};
  a.ParentProcessID = parent;
  a.State = std::move(state);
  a.BytesSent = sent;
  a.BytesReceived = received;
  return a;
}

// Process 100 has children 101 and 102 and grandchild 103, so it has 3 descendants. Sent bytes are
// 10 + 30 + 5 = 45 and received bytes are 20 + 40 + 6 = 66, while 100's own 1 and 2 stay out.
TEST(AggregateParentAssignments, SumsDistinctDescendantsWithoutTheParentsOwnBytes) {
  std::vector<AssignmentSnapshot> rows = {
      row(100, 0, 10, kWaiting, 1, 2),    row(101, 100, 11, kWaiting, 10, 20),
      row(102, 100, 12, kWaiting, 30, 40), row(103, 101, 13, kWaiting, 5, 6),
  };
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows[0].ChildProcessCount, 3);
  EXPECT_EQ(rows[0].AggregatedBytesSent, 45);
  EXPECT_EQ(rows[0].AggregatedBytesReceived, 66);
  EXPECT_EQ(rows[0].BytesSent, 1);
  EXPECT_EQ(rows[0].BytesReceived, 2);
  EXPECT_EQ(rows[0].AggregatedState, kWaiting);
  // Each parent walks its own descendants: the grandchild also counts under its own parent.
  EXPECT_EQ(rows[1].ChildProcessCount, 1);
  EXPECT_EQ(rows[1].AggregatedBytesSent, 5);
  // A row without descendants gets an empty aggregated state.
  EXPECT_EQ(rows[2].ChildProcessCount, 0);
  EXPECT_EQ(rows[2].AggregatedState, "");
  EXPECT_EQ(rows[3].ChildProcessCount, 0);
}

struct StateCase {
  const char* label;
  std::string parent;
  std::vector<std::string> children;
  std::string want;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.label; }

class AggregateParentStates : public ::testing::TestWithParam<StateCase> {};

// The children's ticks, 200, are above the parent's 100, so none is skipped as older than its
// parent.
TEST_P(AggregateParentStates, RollsUpTheStrongestState) {
  const StateCase& c = GetParam();
  std::vector<AssignmentSnapshot> rows = {row(1, 0, 100, c.parent)};
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    rows.push_back(row(static_cast<std::int32_t>(10 + i), 1, 200, c.children[i]));
  }
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows[0].AggregatedState, c.want) << c.label;
  EXPECT_EQ(rows[0].ChildProcessCount, static_cast<std::int32_t>(c.children.size())) << c.label;
}

// Proxied wins from either side. Otherwise a blocked parent keeps its text, a failed child beats a
// waiting one, and a waiting child beats a failed parent. A blocked child adds nothing, and an
// unlisted parent state is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, AggregateParentStates,
    ::testing::Values(StateCase{"proxied child", kWaiting, {kProxied}, kProxied},
                      StateCase{"proxied parent", kProxied, {kFailed}, kProxied},
                      StateCase{"blocked parent keeps its text", kBlocked, {kWaiting}, kBlocked},
                      StateCase{"proxied child beats blocked parent", kBlocked, {kProxied}, kProxied},
                      StateCase{"failed parent with waiting child", kFailed, {kWaiting}, kWaiting},
                      StateCase{"only child failed", kWaiting, {kFailed}, kFailed},
                      StateCase{"failed beats waiting", kWaiting, {kWaiting, kFailed}, kFailed},
                      StateCase{"blocked child adds no state", kFailed, {kBlocked}, kFailed},
                      StateCase{"other state kept", "运行中", {kBlocked}, "运行中"}));

// Three rows share ID 10. The one with the smallest ticks, 20, collects child 11; on equal ticks
// the earlier row, rows[1], wins over rows[3].
TEST(AggregateParentAssignments, OnlyTheOldestRowOfAProcessIDCollects) {
  std::vector<AssignmentSnapshot> rows = {row(10, 0, 50), row(10, 0, 20), row(11, 10, 60), row(10, 0, 20, kProxied)};
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows[0].ChildProcessCount, 0);
  EXPECT_EQ(rows[1].ChildProcessCount, 1);
  EXPECT_EQ(rows[3].ChildProcessCount, 0);  // equal ticks: the first row is canonical
}

// A child whose ticks are below its parent's is skipped, while equal ticks still count. A zero
// tick on either side, or a negative parent tick, turns the check off.
TEST(AggregateParentAssignments, SkipsChildrenOlderThanTheirParent) {
  struct {
    std::int64_t parentTicks;
    std::int64_t childTicks;
    std::int32_t wantCount;
  } cases[] = {{100, 50, 0}, {100, 100, 1}, {100, 150, 1}, {0, 50, 1}, {100, 0, 1}, {-3, 50, 1}};
  for (const auto& c : cases) {
    std::vector<AssignmentSnapshot> rows = {row(10, 0, c.parentTicks), row(11, 10, c.childTicks)};
    AggregateParentAssignments(rows);
    EXPECT_EQ(rows[0].ChildProcessCount, c.wantCount) << c.parentTicks << " / " << c.childTicks;
  }
}

TEST(AggregateParentAssignments, ProcessNamingItselfIsNotItsOwnChild) {
  std::vector<AssignmentSnapshot> rows = {row(10, 10, 5)};
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows[0].ChildProcessCount, 0);
  EXPECT_EQ(rows[0].AggregatedState, "");
}

// Process 1's parent is 2, 2's parent is 3 and 3's parent is 1. Each walk reaches the other two
// processes and stops at itself. All ticks are 0, so no age check applies.
TEST(AggregateParentAssignments, CyclesEnd) {
  std::vector<AssignmentSnapshot> rows = {row(1, 2, 0, kWaiting, 1, 0), row(2, 3, 0, kWaiting, 2, 0),
                                          row(3, 1, 0, kWaiting, 4, 0)};
  AggregateParentAssignments(rows);
  for (const AssignmentSnapshot& r : rows) EXPECT_EQ(r.ChildProcessCount, 2);
  EXPECT_EQ(rows[0].AggregatedBytesSent, 6);  // 2 and 3, without its own 1
}

// Two rows with the same ID and ticks count as one child, so its 7 bytes are added once.
TEST(AggregateParentAssignments, CountsARepeatedIdentityOnce) {
  std::vector<AssignmentSnapshot> rows = {row(1, 0, 10), row(2, 1, 20, kWaiting, 7, 0), row(2, 1, 20, kProxied, 7, 0)};
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows[0].ChildProcessCount, 1);
  EXPECT_EQ(rows[0].AggregatedBytesSent, 7);
  // The repeated row is not counted, so its state does not show either.
  EXPECT_EQ(rows[0].AggregatedState, kWaiting);
}

// Parent 99 has no row, so nothing changes, not even the aggregated fields.
TEST(AggregateParentAssignments, LeavesRowsWithoutChildrenAlone) {
  std::vector<AssignmentSnapshot> rows = {row(1, 0, 10), row(2, 99, 20)};
  std::vector<AssignmentSnapshot> before = rows;
  AggregateParentAssignments(rows);
  EXPECT_EQ(rows, before);
}

}  // namespace
}  // namespace talvex::core
