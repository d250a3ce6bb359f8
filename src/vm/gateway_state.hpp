// GatewayState: how far the host is set up as the VM gateway on VMware's host-only network. The
// engine takes it on every VM refresh and the settings page after a one-click configuration, so it
// stays free of Windows code.
#pragma once

#include <string>
#include <vector>

#include "contracts/time.hpp"

namespace talvex::vm {

struct GatewayState {
  int VMnetID = 0;           // VMnet number of the host-only network; 0 when none was found
  std::string Subnet;        // its /24 as three octets ("192.168.170")
  std::string HostIP;        // Subnet + ".1"
  std::string AdapterName;   // the host adapter of that VMnet; empty when none is up
  // The adapter holds HostIP and the DHCP subnet block names it as routers and name server.
  bool Configured = false;
  std::string DHCPRouters;   // "routers" of the subnet block, trimmed; empty when missing
  std::string DHCPDNS;       // "domain-name-servers" of the subnet block, trimmed
  // What differs from the wanted state, or after a configuration what was done.
  std::vector<std::string> Notes;
  // Why no verdict could be reached; the engine also records here that the gateway is off.
  std::string Err;
  contracts::Time CheckedAt;

  friend bool operator==(const GatewayState&, const GatewayState&) = default;
};

}  // namespace talvex::vm
