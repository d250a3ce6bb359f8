// The VM gateway benchmarks' host set-up: every tool run succeeds at once, forwarding reads as on and
// no interface is listed, so a benchmark times the gateway and not the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vmgw/gateway.hpp"

namespace talvex::bench {

inline vmgw::HostSetup InstantHost() {
  vmgw::HostSetup host;
  host.run = [](const std::string&, const std::vector<std::string>&) {
    platform::ChildProcessResult ran;
    ran.exitCode = 0;
    return ran;
  };
  host.readForwarding = [](std::uint32_t) -> contracts::Result<bool> { return true; };
  host.listInterfaces = []() -> contracts::Result<std::vector<platform::NetworkInterface>> {
    return std::vector<platform::NetworkInterface>{};
  };
  return host;
}

}  // namespace talvex::bench
