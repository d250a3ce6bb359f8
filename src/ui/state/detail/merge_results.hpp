// The two list rules of the application state that need no lock: merging a test job's results into
// the current node list, and the assigned processes of an engine snapshot.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::ui::detail {

// `current` with the results of `tested` merged in, or none when no node changed. A tested node
// (a later duplicate ID replacing an earlier one) reaches the current node of its ID only when that
// node still has the tested endpoint; it changes it when health, latency or a non-empty region
// differ, and then brings health, latency, check time and UDP capability, and its region when not
// empty. An equal result changes nothing, not even the check time.
std::optional<std::vector<contracts::NodeRecord>> MergeResults(std::span<const contracts::NodeRecord> current,
                                                               std::span<const contracts::NodeRecord> tested);

// In snapshot order, each process ID once at its first row: the rows with a process ID above 0, a
// node and a state that does not begin with "已阻断".
std::vector<contracts::ProcessIdentity> AssignedIdentities(std::span<const contracts::AssignmentSnapshot> rows);

}  // namespace talvex::ui::detail
