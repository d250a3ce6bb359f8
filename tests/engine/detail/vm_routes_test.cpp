// The gateway's routes: rules by VM ID ignoring case, dialable nodes by exact ID, one per address.
#include "engine/detail/vm_routes.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/node_record.hpp"

namespace talvex::engine {
namespace {

using contracts::NodeRecord;
using contracts::VMInstance;

VMInstance RouteVM(std::string id) {
  VMInstance vm;
  vm.ID = std::move(id);
  return vm;
}

NodeRecord RouteNode(std::string id, std::string host) {
  return talvex::test::MakeNode({.id = std::move(id), .host = std::move(host), .port = 1080});
}

TEST(BuildVMRoutes, LaterRuleOfAVMWinsAndIDsMatchIgnoringCase) {
  const std::vector<VMInstance> vms{RouteVM("Alpha")};
  const std::vector<contracts::VMRule> rules{{"alpha", "1"}, {" ALPHA ", " 2 "}};
  // VM IDs in rules match ignoring case and surrounding spaces, and node IDs and addresses are
  // trimmed too. The later rule for Alpha wins, so it goes to node "2" on host "b".
  const auto routes = buildVMRoutes(vms, {{"Alpha", " 192.168.170.2 "}}, rules, std::vector{RouteNode("1", "a"), RouteNode("2", "b")});
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].VMIP, "192.168.170.2");
  EXPECT_EQ(routes[0].Node.ID, "2");
  EXPECT_EQ(routes[0].Node.Host, "b");
}

TEST(BuildVMRoutes, NodeIDsMatchExactlyAndTheLastOfAnIDCounts) {
  const std::vector<VMInstance> vms{RouteVM("a"), RouteVM("b")};
  const std::vector<contracts::VMRule> rules{{"a", "n1"}, {"b", "N1"}};
  // "N1" matches no node because node IDs are compared exactly, so VM b gets no route. Of the two
  // nodes named "n1", the later one is used.
  const auto routes = buildVMRoutes(vms, {{"a", "192.168.170.2"}, {"b", "192.168.170.3"}}, rules,
                                    std::vector{RouteNode("n1", "first"), RouteNode("n1", "second")});
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].Node.Host, "second");
}

TEST(BuildVMRoutes, VMsWithoutAPlannedAddressGetNoneAndAnAddressGetsOne) {
  const std::vector<VMInstance> vms{RouteVM("a"), RouteVM("b"), RouteVM("a"), RouteVM("c")};
  const std::vector<contracts::VMRule> rules{{"a", "1"}, {"b", "1"}, {"c", "1"}};
  // VM b's blank address and VM c's missing one both give no route. VM a appears twice but yields
  // a single route for its address.
  const auto routes = buildVMRoutes(vms, {{"a", "192.168.170.2"}, {"b", "  "}}, rules, std::vector{RouteNode("1", "h")});
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].VMIP, "192.168.170.2");
}

}  // namespace
}  // namespace talvex::engine
