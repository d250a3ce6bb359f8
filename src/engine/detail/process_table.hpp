// The scan's view of the captured process table: which recorded processes exited, and the order in
// which the allocation engine is asked about the rest.
#pragma once

#include <vector>

#include "contracts/models.hpp"
#include "core/process_snapshot.hpp"
#include "engine/process_capture.hpp"

namespace talvex::engine {

// True when `processes` lists no process with the recorded ID, or when the recorded and the listed
// creation ticks are both non-zero and differ (the ID was reused). Ticks of 0 on either side are
// unknown, so such a process counts as the same one while its ID is listed.
bool exited(const contracts::ProcessIdentity& recorded, const ProcessTable& processes);

// The listed snapshots by ascending process ID; the pointers point into `processes`.
std::vector<const core::ProcessSnapshot*> orderedProcesses(const ProcessTable& processes);

}  // namespace talvex::engine
