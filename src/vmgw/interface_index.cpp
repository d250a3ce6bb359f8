// InterfaceIndexForIP: which host adapter holds an address.
#include "platform/network_interfaces.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {

// Returns 0 when the address is neither four bytes nor IPv4-mapped sixteen, the lister is null,
// listing fails, or nothing matches. Otherwise returns the index of the first listed interface
// holding it. Address texts that do not parse are skipped.
std::uint32_t InterfaceIndexForIP(std::span<const std::uint8_t> ip, const InterfaceLister& list) {
  const std::optional<IPv4> wanted = asIPv4(ip);
  if (!wanted || !list) return 0;
  const contracts::Result<std::vector<platform::NetworkInterface>> interfaces = list();
  if (!interfaces) return 0;
  for (const platform::NetworkInterface& candidate : *interfaces) {
    for (const std::string& address : candidate.ipv4) {
      const std::optional<IPv4> held = parseIPv4Text(address);
      if (held && *held == *wanted) return candidate.index;
    }
  }
  return 0;
}

std::uint32_t InterfaceIndexForIP(std::span<const std::uint8_t> ip) {
  return InterfaceIndexForIP(ip, &platform::ListNetworkInterfaces);
}

}  // namespace talvex::vmgw
