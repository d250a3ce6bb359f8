// The allocation engine's decisions and bookkeeping.
#include "core/allocation_engine.hpp"

#include <algorithm>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "core/detail/assignment_table.hpp"
#include "core/detail/creation_order.hpp"
#include "core/detail/eligible_nodes.hpp"
#include "core/detail/process_patterns.hpp"
#include "core/errors.hpp"
#include "core/process_policy.hpp"
#include "core/vm_plan.hpp"

namespace talvex::core {
namespace {

// Only UseNode decisions carry a node; Direct and Block leave it empty and give only the reason.
Decision direct(std::string_view reason) { return {DecisionKind::Direct, std::nullopt, std::string(reason)}; }

Decision block(std::string reason) { return {DecisionKind::Block, std::nullopt, std::move(reason)}; }

Decision useNode(const contracts::NodeRecord& node, std::string reason) {
  return {DecisionKind::UseNode, node, std::move(reason)};
}

// A WindowsPerNode of 0 or below still allows one window per node, and anything above 10 allows
// ten.
std::int32_t windowLimit(const contracts::ProfileSettings& settings) {
  return std::clamp(settings.WindowsPerNode, std::int32_t{1}, std::int32_t{10});
}

// Proxied is sticky: once a process is proxied, later reports keep it proxied even with an error.
// Otherwise, an established report makes it proxied, a non-blank error makes it failed, and a
// blank or whitespace-only error leaves it waiting.
std::string nextTrafficState(std::string_view current, bool established, std::string_view lastError) {
  if (current == contracts::kStateProxied || established) return std::string(contracts::kStateProxied);
  if (!contracts::IsBlank(lastError)) return std::string(contracts::kStateFailed);
  return std::string(contracts::kStateWaiting);
}

}  // namespace

AllocationEngine::AllocationEngine() : assignments_(std::make_unique<detail::AssignmentTable>()) {}

// Defined here, where AssignmentTable is complete, as the unique_ptr member's deleter requires.
AllocationEngine::~AllocationEngine() = default;

Decision AllocationEngine::Decide(const ProcessSnapshot& process, const contracts::ProfileSettings& settings,
                                  std::span<const contracts::NodeRecord> nodes) {
  // The order matters. An identity that is already assigned goes direct first. Ignored names are
  // never inherited. Inheritance runs before the target test, so a non-target child still follows
  // its parent. Only targets reach the mode choice. Decide records nothing, so a node's window
  // count changes only through Commit.
  std::lock_guard lock(mutex_);
  if (assignments_->Contains(process.Identity())) return direct(kReasonAlreadyAssigned);
  if (ShouldIgnoreInheritedProcess(process.ProcessName)) return direct(kReasonIgnoredProcess);
  if (!settings.SubprocessIndependentIP) {
    // Children follow their parent even onto a full node, and need not be targets themselves.
    const contracts::NodeRecord* inherited = inheritedNode(process, nodes);
    if (inherited != nullptr) return useNode(*inherited, std::string(kReasonInherited));
  }
  if (!IsTargetProcess(process.ProcessName, settings)) return direct(kReasonNotTarget);
  if (settings.Mode == contracts::ProxyMode::kBinding) return decideBinding(process, settings, nodes);
  return decideSequential(settings, nodes);
}

void AllocationEngine::Commit(const ProcessSnapshot& process, const contracts::NodeRecord& node,
                              std::int64_t detectionLatencyMs) {
  std::lock_guard lock(mutex_);
  contracts::AssignmentSnapshot assignment;
  assignment.Process = process.Identity();
  assignment.ParentProcessID = process.ParentProcessID;
  assignment.ProcessName = process.ProcessName;
  assignment.NodeID = node.ID;
  assignment.State = contracts::kStateWaiting;
  assignment.DetectionLatencyMs = detectionLatencyMs;
  // A VM key waiting for this identity moves into the new row and leaves vmKeys_, so it is
  // attached only once.
  auto key = vmKeys_.find(assignment.Process);
  if (key != vmKeys_.end()) {
    assignment.VMKey = std::move(key->second);
    vmKeys_.erase(key);
  }
  assignments_->Put(std::move(assignment));
}

std::optional<contracts::AssignmentSnapshot> AllocationEngine::Remove(const contracts::ProcessIdentity& identity) {
  std::lock_guard lock(mutex_);
  // Drops any pending VM key as well, and returns the erased row when there was one.
  vmKeys_.erase(identity);
  return assignments_->Erase(identity);
}

void AllocationEngine::UpdateTraffic(std::int32_t processID, std::int64_t bytesSent, std::int64_t bytesReceived,
                                     bool established, std::string_view lastError) {
  std::lock_guard lock(mutex_);
  // Traffic arrives keyed by process ID only, so it goes to the newest row with that ID; an
  // unknown ID is ignored.
  const contracts::AssignmentSnapshot* newest = assignments_->NewestWithProcessID(processID);
  if (newest == nullptr) return;
  contracts::ProcessIdentity identity = newest->Process;
  std::string state = nextTrafficState(newest->State, established, lastError);
  assignments_->SetTraffic(identity, bytesSent, bytesReceived, std::move(state));
}

std::vector<contracts::AssignmentSnapshot> AllocationEngine::Assignments() const {
  std::lock_guard lock(mutex_);
  return assignments_->Rows();
}

std::vector<contracts::ProcessIdentity> AllocationEngine::Identities() const {
  std::lock_guard lock(mutex_);
  return assignments_->Identities();
}

void AllocationEngine::Clear() {
  std::lock_guard lock(mutex_);
  assignments_->Clear();
  vmKeys_.clear();
}

void AllocationEngine::RemapNodeIDs(const std::map<std::string, std::string>& oldToNew) {
  std::lock_guard lock(mutex_);
  // A row whose node is missing from the map is dropped together with its VM key. A row whose ID
  // maps to itself stays as it is. Any other row is stored again under the new node ID.
  for (contracts::AssignmentSnapshot& row : assignments_->Rows()) {
    auto found = oldToNew.find(row.NodeID);
    if (found == oldToNew.end()) {
      assignments_->Erase(row.Process);
      vmKeys_.erase(row.Process);
      continue;
    }
    if (found->second == row.NodeID) continue;
    row.NodeID = found->second;
    assignments_->Put(std::move(row));
  }
  // Rules with an empty node are kept. A rule whose node is missing from the map is erased, and
  // erase returns the next iterator, so the loop does not advance after it. The remaining rules
  // take the new ID.
  for (auto rule = vmRules_.begin(); rule != vmRules_.end();) {
    if (rule->second.empty()) {
      ++rule;
      continue;
    }
    auto found = oldToNew.find(rule->second);
    if (found == oldToNew.end()) {
      rule = vmRules_.erase(rule);
      continue;
    }
    rule->second = found->second;
    ++rule;
  }
}

void AllocationEngine::SetVMRules(std::span<const contracts::VMRule> rules) {
  // The table is built before the lock is taken, so only the assignment happens under it.
  std::map<std::string, std::string> table = VMRuleTable(rules);
  std::lock_guard lock(mutex_);
  vmRules_ = std::move(table);
}

std::map<std::string, std::string> AllocationEngine::VMRules() const {
  std::lock_guard lock(mutex_);
  return vmRules_;
}

Decision AllocationEngine::decideBinding(const ProcessSnapshot& process, const contracts::ProfileSettings& settings,
                                         std::span<const contracts::NodeRecord> nodes) const {
  // The number comes from the process name and command line, and without one the process is
  // blocked. In eligibleSorted order, the first node that lists the number decides: the process is
  // either bound to it or blocked as full. Example: number "3" on a listing node already at its
  // limit gives kReasonNodeFull with that node's ID.
  std::string number = ExtractSimulatorNumber(process.ProcessName, process.CommandLine);
  if (number.empty()) return block(std::string(kReasonNoSimulatorNumber));
  for (const contracts::NodeRecord* node : detail::eligibleSorted(nodes)) {
    if (!detail::numberListContains(node->SimulatorNumbers, number)) continue;
    // The bound node only: binding mode never falls back to another node.
    if (isFree(*node, settings)) return useNode(*node, contracts::Format(kReasonBound, number));
    return block(contracts::Format(kReasonNodeFull, node->ID));
  }
  return block(contracts::Format(kReasonUnboundNumber, number));
}

Decision AllocationEngine::decideSequential(const contracts::ProfileSettings& settings,
                                            std::span<const contracts::NodeRecord> nodes) const {
  // Takes the first eligible node under its window limit; when none is free, BlockLocalIP chooses
  // between block and direct.
  for (const contracts::NodeRecord* node : detail::eligibleSorted(nodes)) {
    if (isFree(*node, settings)) return useNode(*node, std::string(kReasonSequential));
  }
  if (settings.BlockLocalIP) return block(std::string(kReasonNoNodeBlocked));
  return direct(kReasonNoNode);
}

const contracts::NodeRecord* AllocationEngine::inheritedNode(const ProcessSnapshot& process,
                                                             std::span<const contracts::NodeRecord> nodes) const {
  // The parent row is the first one with the parent's process ID, and it counts only when
  // mayBeParentOf accepts its creation time against the child's. Its node must still be present
  // and usable, but it is not checked for free windows.
  const contracts::AssignmentSnapshot* parent = assignments_->FirstWithProcessID(process.ParentProcessID);
  if (parent == nullptr) return nullptr;
  if (!detail::mayBeParentOf(parent->Process.CreationTimeUtcTicks, process.CreationTimeUtcTicks)) return nullptr;
  for (const contracts::NodeRecord& node : nodes) {
    if (IsNodeUsable(node) && node.ID == parent->NodeID) return &node;
  }
  return nullptr;
}

bool AllocationEngine::isFree(const contracts::NodeRecord& node, const contracts::ProfileSettings& settings) const {
  // Free means strictly below the clamped limit: with WindowsPerNode 3, a node whose count is 3 is
  // full.
  return assignments_->WindowCount(node.ID, settings.SubprocessIndependentIP) < windowLimit(settings);
}

std::unique_ptr<AllocationEngine> NewAllocationEngine() { return std::make_unique<AllocationEngine>(); }

}  // namespace talvex::core
