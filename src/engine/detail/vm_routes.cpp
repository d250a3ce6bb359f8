// The gateway's routes.
#include "engine/detail/vm_routes.hpp"

#include <unordered_map>
#include <unordered_set>

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"

namespace talvex::engine {

std::vector<VMRoute> buildVMRoutes(std::span<const contracts::VMInstance> vms,
                                   const std::map<std::string, std::string>& plan,
                                   std::span<const contracts::VMRule> rules,
                                   std::span<const contracts::NodeRecord> nodes) {
  const std::map<std::string, std::string> nodeOfVM = core::VMRuleTable(rules);
  // Entries are keyed by node ID. A later usable record with the same ID replaces an earlier one,
  // but an unusable later record leaves the earlier one in place.
  std::unordered_map<std::string, dataplane::NodeConfig> dialable;
  for (const contracts::NodeRecord& node : nodes) {
    auto [config, usable] = dataplane::NodeConfigFromRecord(node);
    if (usable) dialable.insert_or_assign(node.ID, std::move(config));
  }
  std::vector<VMRoute> routes;
  std::unordered_set<std::string> routed;
  for (const contracts::VMInstance& vm : vms) {
    const auto planned = plan.find(vm.ID);
    if (planned == plan.end()) continue;
    const std::string_view ip = contracts::TrimSpace(planned->second);
    if (ip.empty()) continue;
    // The VM's ID is lower-cased before the lookup, so "VM-A" looks up "vm-a".
    const auto rule = nodeOfVM.find(contracts::ToLowerASCII(vm.ID));
    if (rule == nodeOfVM.end()) continue;
    const auto node = dialable.find(rule->second);
    if (node == dialable.end()) continue;
    if (!routed.emplace(ip).second) continue;
    routes.push_back({std::string(ip), node->second});
  }
  return routes;
}

}  // namespace talvex::engine
