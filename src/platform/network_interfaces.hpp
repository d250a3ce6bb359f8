// The host's network interfaces with their IPv4 addresses, and the ARP lookup of one neighbour:
// what the VM gateway's host set-up and the guest address resolution read. GetAdaptersAddresses and
// SendARP on Windows; getifaddrs elsewhere, where the ARP lookup never answers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

struct NetworkInterface {
  std::uint32_t index = 0;              // the system's interface index (IPv4 index on Windows)
  std::string friendlyName;             // "VMware Network Adapter VMnet1", "以太网"; the name on POSIX
  std::vector<std::string> ipv4;        // dotted quads, in the order the system lists them
};

// The interfaces that are up, in the system's order; disabled and disconnected adapters are absent.
// An interface without an IPv4 address is listed with none. Fails with kInterfaceListFailed
// ("读取网卡列表失败: ...") only when the system cannot produce the list.
contracts::Result<std::vector<NetworkInterface>> ListNetworkInterfaces();

using MacAddress = std::array<std::uint8_t, 6>;

// The MAC address of the neighbour with this IPv4 address (dotted quad), asked by ARP with the
// system choosing the source; none when the text is no IPv4 address, is 0.0.0.0, or no answer
// came. Blocks until the system's request completes or fails (a few seconds for a silent address);
// safe from many threads at once. Always none on POSIX builds.
std::optional<MacAddress> ArpLookup(std::string_view ipv4);

}  // namespace talvex::platform
