// The interface list from getifaddrs; no ARP lookup.
#include "platform/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>

#include "contracts/format.hpp"
#include "platform/errors.hpp"
#include "platform/system_error.hpp"

namespace talvex::platform {

// Failure of getifaddrs is reported with the system's text for errno as the cause, under code
// kInterfaceListFailed.
contracts::Result<std::vector<NetworkInterface>> ListNetworkInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const contracts::Error cause(SystemErrorText(static_cast<std::uint32_t>(errno)));
    return contracts::Error(contracts::Format(kInterfaceListFailedFormat, cause), cause, kInterfaceListFailed);
  }
  // One entry per address (and one per link); interfaces are kept in the order they first appear.
  std::vector<NetworkInterface> interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Interfaces that are down are never listed.
    if (entry->ifa_name == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    const std::string name = entry->ifa_name;
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&name](const NetworkInterface& known) { return known.friendlyName == name; });
    if (found == interfaces.end()) {
      // The index comes from if_nametoindex, which gives 0 for a name it cannot resolve; the
      // interface is registered before its family is checked.
      interfaces.push_back(NetworkInterface{if_nametoindex(entry->ifa_name), name, {}});
      found = std::prev(interfaces.end());
    }
    // Entries with no address or a non-IPv4 one (IPv6, link-level) still registered the interface
    // above, so an up interface with only IPv6 appears with an empty ipv4 list.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // INET_ADDRSTRLEN has room for the longest dotted quad and its NUL; an address that fails to
    // convert is skipped.
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) found->ipv4.emplace_back(text);
  }
  // Frees the list only after each name and address has been copied out of it.
  freeifaddrs(list);
  return interfaces;
}

// Every lookup returns nothing, whatever the address.
std::optional<MacAddress> ArpLookup(std::string_view /*ipv4*/) { return std::nullopt; }

}  // namespace talvex::platform
