// The snapshot's status message, its rows' order and the gateway's counters on the VM rows.
#include "engine/detail/snapshot_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvex::engine {
namespace {

using contracts::AssignmentSnapshot;
using contracts::VMStatusEntry;
using ::testing::ElementsAre;

struct MessageCase {
  const char* name;
  const char* lastError;
  bool driverReady;
  const char* healthNote;
  const char* message;
};

class SnapshotMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SnapshotMessage, PicksTheFirstThatApplies) {
  const MessageCase& c = GetParam();
  // statusMessage checks its inputs in a fixed order: a non-empty lastError is returned as is;
  // otherwise a ready driver gives a fixed message and ignores the note; otherwise a non-empty
  // note is used; otherwise a fixed not-loaded message.
  EXPECT_EQ(statusMessage(c.lastError, c.driverReady, c.healthNote), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SnapshotMessage,
    ::testing::Values(MessageCase{"ErrorHidesReady", "进程枚举失败：x", true, "note", "进程枚举失败：x"},
                      MessageCase{"ReadyHidesNote", "", true, "驱动加载失败", "服务与数据面运行正常。"},
                      MessageCase{"NoteWhileNotReady", "", false, "驱动加载失败", "驱动加载失败"},
                      MessageCase{"NothingKnown", "", false, "", "数据面尚未加载，代理暂未生效。"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Only the process ID and node ID are set, which are the sort's keys; creation ticks stay 0.
AssignmentSnapshot Row(std::int32_t pid, std::string nodeID) {
  AssignmentSnapshot row;
  row.Process = {pid, 0};
  row.NodeID = std::move(nodeID);
  return row;
}

TEST(SnapshotOrder, BlockedFirstThenNodeIDAsTextThenProcessID) {
  std::vector<AssignmentSnapshot> rows{Row(5, "2"), Row(9, ""), Row(3, "10"), Row(1, "2"), Row(4, ""), Row(2, "10")};
  // Rows with an empty NodeID come first. Node IDs then compare as text, so "10" comes before "2",
  // and process ID breaks ties.
  sortSnapshotRows(rows);
  std::vector<std::pair<std::string, std::int32_t>> order;
  for (const AssignmentSnapshot& row : rows) order.emplace_back(row.NodeID, row.Process.ProcessID);
  EXPECT_THAT(order, ElementsAre(std::pair<std::string, std::int32_t>{"", 4}, std::pair<std::string, std::int32_t>{"", 9},
                                 std::pair<std::string, std::int32_t>{"10", 2}, std::pair<std::string, std::int32_t>{"10", 3},
                                 std::pair<std::string, std::int32_t>{"2", 1}, std::pair<std::string, std::int32_t>{"2", 5}));
}

TEST(SnapshotOrder, EqualKeysKeepTheirOrder) {
  std::vector<AssignmentSnapshot> rows{Row(7, "1"), Row(7, "1")};
  rows[0].ProcessName = "first";
  rows[1].ProcessName = "second";
  sortSnapshotRows(rows);
  // A stable sort keeps the two rows with the same pid and node in input order.
  EXPECT_EQ(rows[0].ProcessName, "first");
}

TEST(SnapshotOrder, ManyRowsInLongCyclesComeOutAsASortOfTheRowsThemselves) {
  // Positions that move in cycles of every length, each row carrying its own name along.
  std::vector<AssignmentSnapshot> rows;
  for (std::int32_t i = 0; i < 300; ++i) {
    // Process IDs run 0..100 and node IDs "0".."12". A pair repeats only when i repeats modulo
    // 1313, so all 300 key pairs are distinct and the sorted order is unique.
    rows.push_back(Row((i * 37) % 101, std::to_string((i * 7) % 13)));
    rows.back().ProcessName = "row" + std::to_string(i);
  }
  std::vector<AssignmentSnapshot> expected = rows;
  // The same keys through std::stable_sort give the expected order.
  std::stable_sort(expected.begin(), expected.end(), [](const AssignmentSnapshot& a, const AssignmentSnapshot& b) {
    return a.NodeID != b.NodeID ? a.NodeID < b.NodeID : a.Process.ProcessID < b.Process.ProcessID;
  });
  sortSnapshotRows(rows);
  ASSERT_EQ(rows.size(), expected.size());
  // Comparing names checks that each row's fields moved together with its keys.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].ProcessName, expected[i].ProcessName) << i;
}

VMStatusEntry VMRow(std::string lanIP, std::string nodeID) {
  VMStatusEntry row;
  row.LanIP = std::move(lanIP);
  row.NodeID = std::move(nodeID);
  return row;
}

TEST(SnapshotCounters, RowsWithANodeTakeTheirAddresssCountersOthersStayZero) {
  std::vector<VMStatusEntry> rows{VMRow("192.168.170.2", "1"), VMRow("192.168.170.3", ""),
                                  VMRow("192.168.170.4", "1"), VMRow("", "1")};
  // A Stat of {10, 20, 3} fills both up fields with 10, both down fields with 20 and the
  // connection count with 3.
  addGatewayCounters(rows, {{"192.168.170.2", {10, 20, 3}}, {"192.168.170.3", {1, 1, 1}}, {"", {5, 5, 5}}});
  EXPECT_EQ(rows[0].UpBytes, 10);
  EXPECT_EQ(rows[0].BytesSent, 10);
  EXPECT_EQ(rows[0].DownBytes, 20);
  EXPECT_EQ(rows[0].BytesReceived, 20);
  EXPECT_EQ(rows[0].ActiveConnections, 3);
  // Row 1 has counters but no node, and row 2 has a node but no counters for its address, so both
  // stay zero.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(rows[i].UpBytes, 0) << i;
    EXPECT_EQ(rows[i].DownBytes, 0) << i;
    EXPECT_EQ(rows[i].ActiveConnections, 0) << i;
  }
}

}  // namespace
}  // namespace talvex::engine
