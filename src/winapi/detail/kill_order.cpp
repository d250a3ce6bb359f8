// Breadth-first discovery of a process tree, reversed into the order in which it is ended.
#include "winapi/detail/kill_order.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>

namespace talvex::winapi::detail {

namespace {

// A parent time of 0 is unknown, so any child matches; otherwise the child needs a known time no
// earlier than its parent's, so a child at 90 under a parent at 100 is rejected.
bool createdAtOrAfter(std::int64_t child, std::int64_t parent) {
  if (parent == 0) return true;
  return child != 0 && child >= parent;
}

}  // namespace

std::vector<std::int32_t> killOrder(std::span<const ProcessRow> rows, std::int32_t root) {
  if (root < 1) return {};
  // Rows are grouped by parent ID in snapshot order; emplace keeps the first row's ticks when an
  // ID repeats.
  std::unordered_map<std::int32_t, std::vector<std::size_t>> childrenOf;
  std::unordered_map<std::int32_t, std::int64_t> ticksOf;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].pid <= 0) continue;
    childrenOf[rows[i].parent].push_back(i);
    ticksOf.emplace(rows[i].pid, rows[i].creationTicks);
  }

  // discovered is also the breadth-first queue: next walks it while children are appended. Root
  // 10, child 20 and grandchild 30 give [10,20,30], reversed to [30,20,10].
  std::vector<std::int32_t> discovered{root};
  std::unordered_set<std::int32_t> visited{root};
  for (std::size_t next = 0; next < discovered.size(); ++next) {
    const std::int32_t parent = discovered[next];
    const auto children = childrenOf.find(parent);
    if (children == childrenOf.end()) continue;
    const std::int64_t parentTicks = ticksOf.contains(parent) ? ticksOf[parent] : 0;
    for (const std::size_t index : children->second) {
      const ProcessRow& child = rows[index];
      if (visited.contains(child.pid)) continue;
      if (!createdAtOrAfter(child.creationTicks, parentTicks)) continue;
      visited.insert(child.pid);
      discovered.push_back(child.pid);
    }
  }
  std::reverse(discovered.begin(), discovered.end());
  return discovered;
}

}  // namespace talvex::winapi::detail
