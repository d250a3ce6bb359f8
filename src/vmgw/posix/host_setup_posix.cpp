// No netsh, PowerShell or interface table outside Windows: every run and read fails. The interface
// list is the platform's (getifaddrs).
#include "contracts/error.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/start_seams.hpp"

namespace talvex::vmgw {

HostSetup SystemHostSetup() {
  HostSetup host;
  host.run = [](const std::string&, const std::vector<std::string>&) {
    platform::ChildProcessResult none;
    none.status = contracts::Error(std::string(kHostToolsUnavailable));
    return none;
  };
  host.readForwarding = [](std::uint32_t) -> contracts::Result<bool> {
    return contracts::Error(std::string(kHostToolsUnavailable));
  };
  host.listInterfaces = &platform::ListNetworkInterfaces;
  return host;
}

}  // namespace talvex::vmgw
