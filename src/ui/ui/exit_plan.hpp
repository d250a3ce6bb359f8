// What the exit guard ends once the user has confirmed the close: the process trees of the
// processes assigned to nodes, taken again after the confirmation box (the tick runs inside it, so
// the list may have changed). Each stays an identity, so that an ID the system has handed to
// another process meanwhile ends nothing (winapi::KillTreeIfCreated). Portable; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::ui {

// The identities of `assigned` to end, in their order: not IDs of 0 and below, not this program's
// own ID (whatever time comes with it), each identity once.
std::vector<contracts::ProcessIdentity> exitPlan(std::span<const contracts::ProcessIdentity> assigned,
                                                 std::int32_t ownProcessId);

// Ends one tree, returning how many processes it ended (winapi::KillTreeIfCreated).
using TreeEnder = std::function<int(const contracts::ProcessIdentity&)>;

// Hands every identity of `plan` to `endTree` in order; the processes ended, summed.
int endProcessTrees(std::span<const contracts::ProcessIdentity> plan, const TreeEnder& endTree);

}  // namespace talvex::ui
