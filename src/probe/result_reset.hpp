// The two rules that clear node test results that can no longer be trusted: results too old at
// start, and results of nodes that are new or now connect differently.
#pragma once

#include <vector>

#include "contracts/models.hpp"
#include "contracts/time.hpp"

namespace talvex::probe {

// A stored result older than this (compared with the check time) is cleared at start; one exactly
// this old stays.
inline constexpr std::int64_t kResultValidSeconds = 600;

// Every node with a health text other than blank or "未验证" whose check time is missing or more than
// 600 s before `now` becomes untested: "未验证", no latency, no check time, UDP capability 0.
void SanitizeStaleResults(std::vector<contracts::NodeRecord>& nodes, const contracts::Time& now);

// In `next`, every node whose ID is not in `previous` (by ID, a later duplicate winning), or whose
// endpoint key differs from the previous node's, becomes untested as above.
void ResetChangedResults(const std::vector<contracts::NodeRecord>& previous, std::vector<contracts::NodeRecord>& next);

}  // namespace talvex::probe
