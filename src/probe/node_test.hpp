// NodeTest: a node as one test left it, with the outcome it was graded from.
#pragma once

#include "contracts/models.hpp"
#include "probe/probe_detail.hpp"

namespace talvex::probe {

struct NodeTest {
  contracts::NodeRecord Node;  // region, health, latency and check time updated; nothing else
  probe::Detail Outcome;
};

}  // namespace talvex::probe
