// The handing-out order of nodes.
#pragma once

#include <span>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::core::detail {

// The usable nodes of `nodes` in handing-out order: by ID read as a decimal int32, ascending; nodes
// with equal numbers keep their list order, and nodes whose ID is no such number follow all numbered
// ones in list order. The pointers point into `nodes` and live as long as it does.
std::vector<const contracts::NodeRecord*> eligibleSorted(std::span<const contracts::NodeRecord> nodes);

}  // namespace talvex::core::detail
