// Folding descendant processes into their parent's row.
#include "core/parent_aggregation.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/detail/creation_order.hpp"

namespace talvex::core {
namespace {

using Rows = std::span<contracts::AssignmentSnapshot>;
using Children = std::unordered_map<std::int32_t, std::vector<std::size_t>>;

// For each process ID the row with the smallest creation ticks; the first among equals.
std::unordered_map<std::int32_t, std::size_t> canonicalRows(Rows rows) {
  std::unordered_map<std::int32_t, std::size_t> canonical;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto [it, inserted] = canonical.try_emplace(rows[i].Process.ProcessID, i);
    if (!inserted && rows[i].Process.CreationTimeUtcTicks < rows[it->second].Process.CreationTimeUtcTicks) {
      it->second = i;
    }
  }
  return canonical;
}

Children childrenByParent(Rows rows, const std::unordered_map<std::int32_t, std::size_t>& canonical) {
  Children children;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int32_t parentID = rows[i].ParentProcessID;
    if (parentID == 0 || parentID == rows[i].Process.ProcessID) continue;
    auto parent = canonical.find(parentID);
    if (parent == canonical.end()) continue;
    // A child created before its parent belongs to an older process that had the parent's ID.
    std::int64_t parentTicks = rows[parent->second].Process.CreationTimeUtcTicks;
    if (!detail::mayBeParentOf(parentTicks, rows[i].Process.CreationTimeUtcTicks)) continue;
    children[parentID].push_back(i);
  }
  return children;
}

struct RollUp {
  std::int32_t count = 0;
  std::int64_t bytesSent = 0;
  std::int64_t bytesReceived = 0;
  bool anyProxied = false;
  bool anyFailed = false;
  bool anyWaiting = false;
};

// Depth first over the descendants of rows[root], each row visited at most once so cycles end.
RollUp collectDescendants(Rows rows, std::size_t root, const Children& children) {
  RollUp rollUp;
  std::unordered_set<std::size_t> visited{root};
  std::unordered_set<contracts::ProcessIdentity> seen{rows[root].Process};
  std::vector<std::size_t> stack;
  auto pushChildren = [&](std::int32_t processID) {
    auto found = children.find(processID);
    if (found == children.end()) return;
    // Reversed, so the walk takes the children in list order.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) stack.push_back(*it);
  };
  pushChildren(rows[root].Process.ProcessID);
  while (!stack.empty()) {
    std::size_t index = stack.back();
    stack.pop_back();
    if (!visited.insert(index).second) continue;
    const contracts::AssignmentSnapshot& row = rows[index];
    if (seen.insert(row.Process).second) {
      rollUp.count += 1;
      rollUp.bytesSent += row.BytesSent;
      rollUp.bytesReceived += row.BytesReceived;
      // Blocked descendants count as children but bring no state of their own.
      rollUp.anyProxied |= row.State == contracts::kStateProxied;
      rollUp.anyFailed |= row.State == contracts::kStateFailed;
      rollUp.anyWaiting |= row.State == contracts::kStateWaiting;
    }
    pushChildren(row.Process.ProcessID);
  }
  return rollUp;
}

std::string aggregatedState(std::string_view own, const RollUp& rollUp) {
  if (own == contracts::kStateProxied || rollUp.anyProxied) return std::string(contracts::kStateProxied);
  // A blocked parent keeps its own text, reason included.
  if (own.starts_with("已阻断")) return std::string(own);
  if (rollUp.anyFailed) return std::string(contracts::kStateFailed);
  if (own == contracts::kStateWaiting || rollUp.anyWaiting) return std::string(contracts::kStateWaiting);
  return std::string(own);
}

}  // namespace

void AggregateParentAssignments(Rows rows) {
  std::unordered_map<std::int32_t, std::size_t> canonical = canonicalRows(rows);
  Children children = childrenByParent(rows, canonical);
  for (const auto& [processID, root] : canonical) {
    if (children.find(processID) == children.end()) continue;
    RollUp rollUp = collectDescendants(rows, root, children);
    if (rollUp.count == 0) continue;
    contracts::AssignmentSnapshot& parent = rows[root];
    parent.ChildProcessCount = rollUp.count;
    parent.AggregatedBytesSent = rollUp.bytesSent;
    parent.AggregatedBytesReceived = rollUp.bytesReceived;
    parent.AggregatedState = aggregatedState(parent.State, rollUp);
  }
}

}  // namespace talvex::core
