// The system's host set-up: the platform's tool runner on the system tool folder (hidden, no console
// of its own), GetIpInterfaceEntry for the Forwarding flag, and the platform's interface list.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/system_tools.hpp"
#include "vmgw/start_seams.hpp"

namespace talvex::vmgw {
namespace {

contracts::Result<bool> readForwardingFromTable(std::uint32_t ifIdx) {
  MIB_IPINTERFACE_ROW row;
  // InitializeIpInterfaceEntry / GetIpInterfaceEntry (netioapi.h, Vista and later): the row is keyed
  // by Family and InterfaceIndex; ForwardingEnabled is the adapter's IPv4 forwarding.
  InitializeIpInterfaceEntry(&row);
  row.Family = AF_INET;
  row.InterfaceIndex = ifIdx;
  const DWORD code = GetIpInterfaceEntry(&row);
  if (code != NO_ERROR) {
    const contracts::Error cause(platform::SystemErrorText(code), 0, static_cast<int>(code));
    return contracts::Error(contracts::Format("GetIpInterfaceEntry: %v", cause), cause);
  }
  return row.ForwardingEnabled != FALSE;
}

}  // namespace

HostSetup SystemHostSetup() {
  HostSetup host;
  // The runner and the folder are had at each run, not with every gateway: most never run a tool.
  host.run = [](const std::string& tool, const std::vector<std::string>& arguments) {
    std::string folder = platform::SystemToolFolder();
    // The system could not tell: its usual place.
    if (folder.empty()) folder = platform::SystemToolFolderFor("C:\\Windows", false);
    // Always by full path: a bare name would find a file planted beside the program first.
    return platform::SystemChildProcessRunner()->Run(platform::SystemToolPath(folder, tool), arguments,
                                                     kHostCommandLimit);
  };
  host.readForwarding = &readForwardingFromTable;
  host.listInterfaces = &platform::ListNetworkInterfaces;
  return host;
}

}  // namespace talvex::vmgw
