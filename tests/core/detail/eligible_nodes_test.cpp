/*
 * Checks eligibleSorted. It drops disabled nodes and returns pointers into the given list, ordered
 * by the value of each ID read as a 32-bit number. IDs that do not parse come after the numbered
 * ones, and nodes with equal keys keep their list order.
 */
#include "core/detail/eligible_nodes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/node_record.hpp"

namespace talvex::core::detail {
namespace {

contracts::NodeRecord node(std::string id, bool enabled = true, std::string host = "") {
  return test::MakeNode({.id = std::move(id), .enabled = enabled, .host = std::move(host)});
}

std::vector<std::string> order(const std::vector<contracts::NodeRecord>& nodes) {
  std::vector<std::string> out;
  // Host is appended to the ID so that nodes with equal sort keys, such as "3" and "+3", can be
  // told apart in the expected order.
  for (const contracts::NodeRecord* n : eligibleSorted(nodes)) out.push_back(n->ID + n->Host);
  return out;
}

TEST(EligibleSorted, OrdersByNumberWithUnnumberedLastAndSkipsDisabled) {
  std::vector<contracts::NodeRecord> nodes = {node("10"), node("9"), node("x"), node("2"), node("1", false)};
  // Numbers sort by value, so "9" comes before "10", and the disabled "1" is left out.
  EXPECT_EQ(order(nodes), (std::vector<std::string>{"2", "9", "10", "x"}));
}

// " 1" and "2147483648" do not read as 32-bit numbers, so they sort among the unnumbered IDs,
// behind "b" and "a" by list position.
TEST(EligibleSorted, KeepsListOrderAmongEqualKeys) {
  std::vector<contracts::NodeRecord> nodes = {node("b"), node("3", true, "@first"), node("a"), node("+3", true, "@second"),
                                              node("-1"), node(" 1"), node("2147483648")};
  EXPECT_EQ(order(nodes),
            (std::vector<std::string>{"-1", "3@first", "+3@second", "b", "a", " 1", "2147483648"}));
}

TEST(EligibleSorted, PointsIntoTheGivenList) {
  std::vector<contracts::NodeRecord> nodes = {node("2"), node("1")};
  std::vector<const contracts::NodeRecord*> sorted = eligibleSorted(nodes);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0], &nodes[1]);
  EXPECT_EQ(sorted[1], &nodes[0]);
  EXPECT_TRUE(eligibleSorted({}).empty());
}

}  // namespace
}  // namespace talvex::core::detail
