/*
 * Checks killOrder, which takes process snapshot rows and a root ID and returns the IDs to end,
 * deepest first and the root last. The cases pin down its rules. The children of one parent come
 * out in reverse snapshot order. A row counts as a child only if its creation tick is at or after
 * its parent's. When the parent's tick is 0 (unknown), children match by parent ID alone. A child
 * with tick 0 under a parent of known age is left out. A loop of parent IDs is walked once. IDs of
 * 0 or below are never taken.
 */
#include "winapi/detail/kill_order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace talvex::winapi::detail {
namespace {

struct OrderCase {
  const char* what;
  std::vector<ProcessRow> rows;  // {pid, parent, creation ticks}, in snapshot order
  std::int32_t root;
  std::vector<std::int32_t> order;
};

// A root (10) with two children (11, 12), a grandchild under 11 (13) and a bystander (20).
const std::vector<ProcessRow> kFamily = {
    {1, 0, 50}, {10, 1, 100}, {11, 10, 110}, {20, 1, 115}, {12, 10, 120}, {13, 11, 130},
};

// A traced example from kFamily with root 10: the children are 11 (tick 110) and 12 (tick 120),
// and 13 sits under 11. The result is {13, 12, 11, 10}. In the reused-ID row, 30 was created at
// tick 200, before its "parent" 10 at tick 500, so 30 and its child 31 are both skipped.
const OrderCase kOrders[] = {
    {"the grandchild first, then the children, then the root", kFamily, 10, {13, 12, 11, 10}},
    {"children of one parent in snapshot order, reversed",
     {{10, 1, 100}, {12, 10, 120}, {11, 10, 110}, {13, 11, 130}}, 10, {13, 11, 12, 10}},
    {"a subtree alone", kFamily, 11, {13, 11}},
    {"a process without children", kFamily, 20, {20}},
    {"root ID 0", kFamily, 0, {}},
    {"a negative root ID", kFamily, -4, {}},
    {"a root the snapshot lacks still takes its children by parent ID", {{11, 10, 110}, {12, 11, 120}}, 10, {12, 11, 10}},
    {"an older program that inherited a reused parent ID is left alone, and so are its children",
     {{10, 1, 500}, {30, 10, 200}, {31, 30, 600}, {11, 10, 600}}, 10, {11, 10}},
    {"a child created in the same tick as its parent counts", {{10, 1, 100}, {11, 10, 100}}, 10, {11, 10}},
    {"a child of unknown age under a parent of known age is left out", {{10, 1, 100}, {11, 10, 0}}, 10, {10}},
    {"under a parent of unknown age children match by parent ID", {{10, 1, 0}, {11, 10, 5}, {12, 10, 0}}, 10, {12, 11, 10}},
    {"a loop of parent IDs is walked once", {{10, 11, 0}, {11, 10, 0}}, 10, {11, 10}},
    {"a process that names itself as parent", {{10, 10, 100}}, 10, {10}},
    {"rows with IDs of 0 or below are never taken", {{10, 1, 100}, {0, 10, 200}, {-3, 10, 200}}, 10, {10}},
};

TEST(KillOrder, EndsDeepestFirstAndOnlyTrueDescendants) {
  for (const OrderCase& c : kOrders) {
    EXPECT_EQ(killOrder(c.rows, c.root), c.order) << c.what;
  }
}

}  // namespace
}  // namespace talvex::winapi::detail
