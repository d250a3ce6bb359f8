/*
 * Proves the indexed AssignmentTable equal to a NaiveTable that answers every query by scanning a
 * vector kept in insertion order. A seeded random walk of puts, erases, traffic updates and clears
 * applies each step to both tables, then compares rows, identities, window counts and the first
 * and newest row per pid. Three fixed cases pin down how a parent's arrival, its departure, a
 * self-reference or a replacement changes the window counts.
 */
#include "core/detail/assignment_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace talvex::core::detail {
namespace {

using contracts::AssignmentSnapshot;
using contracts::ProcessIdentity;

// A waiting row with no traffic, whose identity is the pair of pid and creation ticks.
AssignmentSnapshot row(std::int32_t pid, std::int64_t ticks, std::int32_t parent, std::string node) {
  AssignmentSnapshot a;
  a.Process = {pid, ticks};
  a.ParentProcessID = parent;
  a.NodeID = std::move(node);
  a.State = "等待网络连接";
  return a;
}

// The table as the rules state it, with every query a scan: the reference the indexes must match.
class NaiveTable {
 public:
  // A row with the same identity is replaced where it stands, so order is kept; any other row is
  // appended.
  void Put(AssignmentSnapshot a) {
    auto found = find(a.Process);
    if (found != rows_.end()) {
      *found = std::move(a);
    } else {
      rows_.push_back(std::move(a));
    }
  }
  // Returns a copy of the removed row, or empty when the identity is absent.
  std::optional<AssignmentSnapshot> Erase(const ProcessIdentity& id) {
    auto found = find(id);
    if (found == rows_.end()) return std::nullopt;
    AssignmentSnapshot removed = *found;
    rows_.erase(found);
    return removed;
  }
  void Clear() { rows_.clear(); }
  void SetTraffic(const ProcessIdentity& id, std::int64_t sent, std::int64_t received, std::string state) {
    auto found = find(id);
    if (found == rows_.end()) return;
    found->BytesSent = sent;
    found->BytesReceived = received;
    found->State = std::move(state);
  }
  // First in insertion order, not by creation time.
  const AssignmentSnapshot* FirstWithProcessID(std::int32_t pid) const {
    for (const AssignmentSnapshot& a : rows_) {
      if (a.Process.ProcessID == pid) return &a;
    }
    return nullptr;
  }
  // Strictly greater ticks wins; rows sharing a pid always differ in ticks, because pid and ticks
  // form the identity, so no tie arises.
  const AssignmentSnapshot* NewestWithProcessID(std::int32_t pid) const {
    const AssignmentSnapshot* newest = nullptr;
    for (const AssignmentSnapshot& a : rows_) {
      if (a.Process.ProcessID != pid) continue;
      if (newest == nullptr || a.Process.CreationTimeUtcTicks > newest->Process.CreationTimeUtcTicks) newest = &a;
    }
    return newest;
  }
  // A row uses a window on its node when subprocesses are independent, when it has no parent, or
  // when no row carries its parent's pid. Any row with that pid counts as the parent whatever its
  // creation time, and a row that names itself finds itself.
  std::int32_t WindowCount(const std::string& node, bool independent) const {
    std::int32_t count = 0;
    for (const AssignmentSnapshot& a : rows_) {
      if (a.NodeID != node) continue;
      if (independent || a.ParentProcessID == 0 || FirstWithProcessID(a.ParentProcessID) == nullptr) ++count;
    }
    return count;
  }
  const std::vector<AssignmentSnapshot>& Rows() const { return rows_; }

 private:
  std::vector<AssignmentSnapshot>::iterator find(const ProcessIdentity& id) {
    return std::find_if(rows_.begin(), rows_.end(), [&](const AssignmentSnapshot& a) { return a.Process == id; });
  }
  std::vector<AssignmentSnapshot> rows_;
};

// Compares by identity because the two tables hold separate copies, so their pointers never match.
std::optional<ProcessIdentity> identityOf(const AssignmentSnapshot* a) {
  if (a == nullptr) return std::nullopt;
  return a->Process;
}

// The window counts cover every node the walk uses plus one it never uses, and the pid queries
// cover the whole random range 0 to 10.
void expectSame(const AssignmentTable& table, const NaiveTable& naive, int step) {
  ASSERT_EQ(table.size(), naive.Rows().size()) << "step " << step;
  ASSERT_EQ(table.Rows(), naive.Rows()) << "step " << step;
  std::vector<ProcessIdentity> identities;
  for (const AssignmentSnapshot& row : naive.Rows()) identities.push_back(row.Process);
  ASSERT_EQ(table.Identities(), identities) << "step " << step;
  for (const char* node : {"1", "2", "3", "4", "none"}) {
    for (bool independent : {false, true}) {
      ASSERT_EQ(table.WindowCount(node, independent), naive.WindowCount(node, independent))
          << "step " << step << " node " << node << " independent " << independent;
    }
  }
  for (std::int32_t pid = 0; pid <= 10; ++pid) {
    ASSERT_EQ(identityOf(table.FirstWithProcessID(pid)), identityOf(naive.FirstWithProcessID(pid)))
        << "step " << step << " pid " << pid;
    ASSERT_EQ(identityOf(table.NewestWithProcessID(pid)), identityOf(naive.NewestWithProcessID(pid)))
        << "step " << step << " pid " << pid;
  }
}

// Small ranges of process IDs, parents and creation times make reused IDs, self-parents, parents
// that come and go and rows that move between nodes common.
TEST(AssignmentTable, IndexesMatchTheNaiveTableOverRandomOperations) {
  std::mt19937 random(20240501);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  AssignmentTable table;
  NaiveTable naive;
  for (int step = 0; step < 20000; ++step) {
    // Half the steps put, four in ten erase, just under one in ten update traffic and one in two
    // hundred clears, so the table both grows and shrinks.
    int op = pick(0, 199);
    ProcessIdentity id{pick(0, 10), pick(0, 3)};
    if (op < 100) {
      AssignmentSnapshot a = row(id.ProcessID, id.CreationTimeUtcTicks, pick(0, 10), std::to_string(pick(1, 4)));
      table.Put(a);
      naive.Put(a);
    } else if (op < 180) {
      ASSERT_EQ(table.Erase(id), naive.Erase(id)) << "step " << step;
    } else if (op < 199) {
      std::int64_t sent = pick(0, 1000);
      table.SetTraffic(id, sent, sent * 2, "已代理");
      naive.SetTraffic(id, sent, sent * 2, "已代理");
    } else {
      table.Clear();
      naive.Clear();
    }
    expectSame(table, naive, step);
  }
}

TEST(AssignmentTable, RowNamingItselfAsParentUsesNoWindow) {
  AssignmentTable table;
  table.Put(row(5, 1, 5, "1"));
  // The self-parent finds a row with its parent's pid, itself, so it uses no window unless
  // subprocesses are independent, and erasing it removes that count.
  EXPECT_EQ(table.WindowCount("1", false), 0);
  EXPECT_EQ(table.WindowCount("1", true), 1);
  table.Erase({5, 1});
  EXPECT_EQ(table.WindowCount("1", true), 0);
}

TEST(AssignmentTable, ParentArrivingAfterItsChildTakesTheChildsWindow) {
  AssignmentTable table;
  table.Put(row(11, 2, 10, "1"));
  EXPECT_EQ(table.WindowCount("1", false), 1);
  // A later row for pid 10 makes the child a dependent and moves the only window count to the
  // parent's node 2; erasing the parent gives node 1 its window back.
  table.Put(row(10, 1, 0, "2"));
  EXPECT_EQ(table.WindowCount("1", false), 0);
  EXPECT_EQ(table.WindowCount("2", false), 1);
  table.Erase({10, 1});
  EXPECT_EQ(table.WindowCount("1", false), 1);
}

TEST(AssignmentTable, ReplacingMovesTheWindowToTheNewNode) {
  AssignmentTable table;
  table.Put(row(1, 1, 0, "1"));
  // The same identity put twice stays one row, counted only on its latest node.
  table.Put(row(1, 1, 0, "2"));
  EXPECT_EQ(table.WindowCount("1", true), 0);
  EXPECT_EQ(table.WindowCount("2", true), 1);
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace talvex::core::detail
