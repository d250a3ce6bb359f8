// The order in which a process tree is ended, computed from one process snapshot.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace talvex::winapi::detail {

// One process of a snapshot, as the tree walk needs it.
struct ProcessRow {
  std::int32_t pid = 0;
  std::int32_t parent = 0;
  std::int64_t creationTicks = 0;  // 0 when the process's times could not be read
};

// The root and its descendants in `rows` (snapshot order), deepest first and the root last: the
// reverse of a breadth-first walk from `root`, children of one parent in snapshot order. Empty for a
// root below 1; just the root when it has no children (or is not in the snapshot at all).
//
// Windows reuses process IDs, and a process keeps the ID of a parent that has long exited; so a row
// counts as a child only when it was created at or after its parent. A child whose time is unknown
// is left out when the parent's time is known (it cannot be shown to be younger); when the parent's
// time is unknown, its children are matched by parent ID alone. A visited set stops parent loops,
// and rows with an ID of 0 or below are never taken.
std::vector<std::int32_t> killOrder(std::span<const ProcessRow> rows, std::int32_t root);

}  // namespace talvex::winapi::detail
