// The gateway's routes from the VM list, the address plan, the VM rules and the node list.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "engine/vm_gateway.hpp"

namespace talvex::engine {

// One route per VM, in the VMs' order, for a VM with a planned address (blanks around it dropped)
// whose rule (the last for its ID, compared ignoring case) names a node that can be dialled (host not
// empty, port 1..65535; the last node of an ID counts); the node's enabled flag is not consulted. An
// address gets one route, the first VM's: a VM listed twice (a duplicate ID) shares one planned address.
std::vector<VMRoute> buildVMRoutes(std::span<const contracts::VMInstance> vms,
                                   const std::map<std::string, std::string>& plan,
                                   std::span<const contracts::VMRule> rules,
                                   std::span<const contracts::NodeRecord> nodes);

}  // namespace talvex::engine
