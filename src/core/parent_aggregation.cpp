// Folding descendant processes into their parent's row.
#include "core/parent_aggregation.hpp"

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The walks' scratch, made once per call: every root reuses it, so a busy machine's hundreds of
// walks allocate nothing. A mark holds the number of the walk that last reached the row.
class Walker {
 public:
  Walker(Rows rows, const Children& children, bool pidsRepeat)
      : rows_(rows), children_(children), identity_(rows.size()), visited_(rows.size(), 0), seen_(rows.size(), 0) {
    // A process listed twice counts once: both rows share the mark of the first. Only a process ID
    // that appears twice can do that, and the engine's rows seldom hold one.
    std::iota(identity_.begin(), identity_.end(), std::size_t{0});
    if (!pidsRepeat) return;
    std::unordered_map<contracts::ProcessIdentity, std::size_t> first;
    first.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) identity_[i] = first.try_emplace(rows[i].Process, i).first->second;
  }

  // Depth first over the descendants of rows[root], each row visited at most once so cycles end.
  RollUp collect(std::size_t root) {
    ++walk_;
    RollUp rollUp;
    visited_[root] = walk_;
    seen_[identity_[root]] = walk_;
    stack_.clear();
    pushChildren(rows_[root].Process.ProcessID);
    while (!stack_.empty()) {
      const std::size_t index = stack_.back();
      stack_.pop_back();
      if (visited_[index] == walk_) continue;
      visited_[index] = walk_;
      const contracts::AssignmentSnapshot& row = rows_[index];
      if (seen_[identity_[index]] != walk_) {
        seen_[identity_[index]] = walk_;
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

 private:
  void pushChildren(std::int32_t processID) {
    auto found = children_.find(processID);
    if (found == children_.end()) return;
    // Reversed, so the walk takes the children in list order.
    stack_.insert(stack_.end(), found->second.rbegin(), found->second.rend());
  }

  Rows rows_;
  const Children& children_;
  std::vector<std::size_t> identity_;  // each row's first row of the same process
  std::vector<std::uint32_t> visited_;
  std::vector<std::uint32_t> seen_;  // indexed by identity_
  std::vector<std::size_t> stack_;
  std::uint32_t walk_ = 0;
};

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
  if (children.empty()) return;
  Walker walker(rows, children, canonical.size() < rows.size());
  for (const auto& [processID, root] : canonical) {
    if (children.find(processID) == children.end()) continue;
    RollUp rollUp = walker.collect(root);
    if (rollUp.count == 0) continue;
    contracts::AssignmentSnapshot& parent = rows[root];
    parent.ChildProcessCount = rollUp.count;
    parent.AggregatedBytesSent = rollUp.bytesSent;
    parent.AggregatedBytesReceived = rollUp.bytesReceived;
    parent.AggregatedState = aggregatedState(parent.State, rollUp);
  }
}

}  // namespace talvex::core
