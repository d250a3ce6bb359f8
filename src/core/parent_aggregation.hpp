// The parent roll-up of the engine's snapshot: descendants' counters and states folded into their
// parent's row, so the status page can show one line per emulator.
#pragma once

#include <span>

#include "contracts/models.hpp"

namespace talvex::core {

// Fills ChildProcessCount, AggregatedState, AggregatedBytesSent and AggregatedBytesReceived of the
// rows of `rows` in place. Each process ID's canonical row (the oldest; the first among equals)
// collects its distinct descendants; a child created before its parent (a reused parent ID) or a
// process naming itself as parent is not folded in. Each canonical row walks its own descendants,
// so a grandchild counts under its parent and again under its grandparent. Rows that are not
// canonical, and canonical rows without descendants, are left as they are.
void AggregateParentAssignments(std::span<contracts::AssignmentSnapshot> rows);

}  // namespace talvex::core
