// AllocationEngine: decides per process whether it goes direct, through a node or is blocked, and
// remembers which node each process was given together with its traffic and connection state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contracts/models.hpp"
#include "core/decision.hpp"
#include "core/process_snapshot.hpp"

namespace talvex::core {

namespace detail {
class AssignmentTable;
}

// Holds no process list and runs no task: the control engine asks for a decision per process of
// every scan (modes 0 to 2), commits the node it chose, removes exited processes and reads the
// assignments back; the relay's traffic reports move the assignment states.
//
// Thread-safe: one lock guards all tables, every operation holds it for its whole run and calls
// nothing that takes another lock, so it may be called under any other lock. Decide and Commit are
// separate lock holds; another caller may change the tables in between.
//
// Non-copyable and non-movable (it owns its lock); NewAllocationEngine makes one on the heap.
class AllocationEngine {
 public:
  AllocationEngine();
  ~AllocationEngine();
  AllocationEngine(const AllocationEngine&) = delete;
  AllocationEngine& operator=(const AllocationEngine&) = delete;

  // The decision for `process` under `settings` with the current node list. A process that was
  // already assigned goes direct (its node is in the relay's policy already); a child of an
  // assigned process inherits its parent's node unless SubprocessIndependentIP is on.
  Decision Decide(const ProcessSnapshot& process, const contracts::ProfileSettings& settings,
                  std::span<const contracts::NodeRecord> nodes);

  // Stores the assignment of `process` to `node` in the state "等待网络连接", replacing an
  // assignment of the same identity in place.
  void Commit(const ProcessSnapshot& process, const contracts::NodeRecord& node, std::int64_t detectionLatencyMs);

  // Removes the assignment of `identity` and returns it; none when it had none.
  std::optional<contracts::AssignmentSnapshot> Remove(const contracts::ProcessIdentity& identity);

  // The relay's cumulative counters for a process ID; they go to the newest process with that ID.
  // "已代理" is kept once reached; an unestablished report with an error gives "代理连接失败".
  void UpdateTraffic(std::int32_t processID, std::int64_t bytesSent, std::int64_t bytesReceived,
                     bool established, std::string_view lastError);

  // Copies of all assignments, in table order (insertion order).
  std::vector<contracts::AssignmentSnapshot> Assignments() const;
  // The identities of all assignments, in table order; cheaper than Assignments when only they count.
  std::vector<contracts::ProcessIdentity> Identities() const;

  // Drops all assignments and VM keys; the VM rules stay.
  void Clear();

  // After the node list was renumbered: an assignment or VM rule whose node ID is a key of
  // `oldToNew` takes the mapped ID in place; one whose node is not a key (a deleted node) is
  // removed, so the next scan decides that process afresh. Counters and states are kept.
  void RemapNodeIDs(const std::map<std::string, std::string>& oldToNew);

  // Replaces the VM rules by those with a non-blank VM ID, keyed by the trimmed VM ID in lower case
  // and valued by the trimmed node ID; the later of two rules for one VM wins.
  void SetVMRules(std::span<const contracts::VMRule> rules);
  // A copy of the VM rules as SetVMRules stored them.
  std::map<std::string, std::string> VMRules() const;

 private:
  Decision decideBinding(const ProcessSnapshot& process, const contracts::ProfileSettings& settings,
                         std::span<const contracts::NodeRecord> nodes) const;
  Decision decideSequential(const contracts::ProfileSettings& settings,
                            std::span<const contracts::NodeRecord> nodes) const;
  const contracts::NodeRecord* inheritedNode(const ProcessSnapshot& process,
                                             std::span<const contracts::NodeRecord> nodes) const;
  bool isFree(const contracts::NodeRecord& node, const contracts::ProfileSettings& settings) const;

  mutable std::mutex mutex_;
  std::unique_ptr<detail::AssignmentTable> assignments_;
  std::map<std::string, std::string> vmRules_;  // trimmed lower-case VM ID → trimmed node ID
  // VM instance keys by process; Commit moves a process's key into its assignment. The process
  // modes never record one, so their assignments carry an empty VMKey.
  std::unordered_map<contracts::ProcessIdentity, std::string> vmKeys_;
};

std::unique_ptr<AllocationEngine> NewAllocationEngine();

}  // namespace talvex::core
