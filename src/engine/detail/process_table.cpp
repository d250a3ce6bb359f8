// Exit detection and decision order over the captured process table.
#include "engine/detail/process_table.hpp"

#include <algorithm>

namespace talvex::engine {

bool exited(const contracts::ProcessIdentity& recorded, const ProcessTable& processes) {
  auto listed = processes.find(recorded.ProcessID);
  if (listed == processes.end()) return true;
  const std::int64_t then = recorded.CreationTimeUtcTicks;
  const std::int64_t now = listed->second.CreationTimeUtcTicks;
  return then != 0 && now != 0 && then != now;
}

std::vector<const core::ProcessSnapshot*> orderedProcesses(const ProcessTable& processes) {
  std::vector<const core::ProcessSnapshot*> ordered;
  ordered.reserve(processes.size());
  for (const auto& [pid, snapshot] : processes) ordered.push_back(&snapshot);
  // The table is keyed by ID already; sorting on the snapshot's own ID keeps the order right even
  // for a capture whose keys and rows disagree.
  std::stable_sort(ordered.begin(), ordered.end(), [](const core::ProcessSnapshot* a, const core::ProcessSnapshot* b) {
    return a->ProcessID < b->ProcessID;
  });
  return ordered;
}

}  // namespace talvex::engine
