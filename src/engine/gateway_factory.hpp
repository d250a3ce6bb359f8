// The gateway factory over vmgw::Gateway with the seams a caller chooses: tests that run the real
// gateway over a TUN diverter or the stand-in DLL, and the system's (NewSystemGatewayFactory).
#pragma once

#include <memory>

#include "engine/vm_gateway.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::engine {

// Every gateway it makes gets a copy of `options` (empty members: the system's). `interfaces` lists
// the interfaces InterfaceIndexForIP looks in; empty: the system's.
std::shared_ptr<VMGatewayFactory> NewGatewayFactory(vmgw::GatewayOptions options,
                                                    vmgw::InterfaceLister interfaces = {});

}  // namespace talvex::engine
