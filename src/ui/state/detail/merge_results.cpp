// Merging test results and reading the assigned processes.
#include "ui/state/detail/merge_results.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "probe/endpoint.hpp"

namespace talvex::ui::detail {

std::optional<std::vector<contracts::NodeRecord>> MergeResults(std::span<const contracts::NodeRecord> current,
                                                               std::span<const contracts::NodeRecord> tested) {
  std::unordered_map<std::string, const contracts::NodeRecord*> byID;
  for (const contracts::NodeRecord& node : tested) byID.insert_or_assign(node.ID, &node);
  std::vector<contracts::NodeRecord> merged(current.begin(), current.end());
  bool changed = false;
  for (contracts::NodeRecord& node : merged) {
    auto found = byID.find(node.ID);
    if (found == byID.end()) continue;
    const contracts::NodeRecord& result = *found->second;
    // The ID alone may name another node by now (a delete renumbered, an edit moved the endpoint):
    // a result belongs to the node that still connects the way the test did.
    if (probe::Endpoint(node) != probe::Endpoint(result)) continue;
    const bool regionDiffers = !result.Region.empty() && result.Region != node.Region;
    if (result.LastHealth == node.LastHealth && result.LastLatencyMs == node.LastLatencyMs && !regionDiffers) {
      continue;
    }
    node.LastHealth = result.LastHealth;
    node.LastLatencyMs = result.LastLatencyMs;
    node.LastCheckedAt = result.LastCheckedAt;
    node.UdpCapable = result.UdpCapable;
    if (!result.Region.empty()) node.Region = result.Region;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return merged;
}

std::vector<contracts::ProcessIdentity> AssignedIdentities(std::span<const contracts::AssignmentSnapshot> rows) {
  std::vector<contracts::ProcessIdentity> identities;
  std::unordered_set<std::int32_t> seen;
  for (const contracts::AssignmentSnapshot& row : rows) {
    if (row.Process.ProcessID <= 0 || row.NodeID.empty()) continue;
    if (std::string_view(row.State).starts_with("已阻断")) continue;
    if (!seen.insert(row.Process.ProcessID).second) continue;
    identities.push_back(row.Process);
  }
  return identities;
}

}  // namespace talvex::ui::detail
