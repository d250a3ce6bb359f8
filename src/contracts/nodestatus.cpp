// The nodes page's status of a node.
#include "contracts/nodestatus.hpp"

#include "contracts/detail/node_status_rules.hpp"

namespace talvex::contracts {

NodeStatus DescribeNodeStatus(const NodeRecord& node) {
  NodeStatus status = detail::nodeProbeStatus(node.LastHealth);
  if (!node.Enabled) status.Short = kNodeStatusDisabled;
  return status;
}

}  // namespace talvex::contracts
