// The host side of VMware's virtual networks: the host adapters of the VMnets, the network types of
// "netmap.conf", the host-only network they point at and netsh's list of adapters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "platform/network_interfaces.hpp"
#include "vm/host_network.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// One host interface named "VMware Network Adapter VMnet<digits>".
struct VMnetAdapter {
  int ID = 0;        // the digits
  std::string Name;  // as the system reports it
  // The last IPv4 address that is neither loopback nor 0.0.0.0; empty when there is none.
  std::string IP;

  friend bool operator==(const VMnetAdapter&, const VMnetAdapter&) = default;
};

// The VMnet number of an interface name matching `(?i)VMware Network Adapter VMnet(\d+)` anywhere;
// none when no match's digits make an int.
std::optional<int> vmnetNumber(std::string_view interfaceName);

// The VMnet adapters among `interfaces`, sorted stably by number.
std::vector<VMnetAdapter> vmnetAdapters(const std::vector<platform::NetworkInterface>& interfaces);
// The same over the host's list (the list's failure passed on).
contracts::Result<std::vector<VMnetAdapter>> vmnetAdapters(const System& system);

// An address a guest can reach: set and not link-local (169.254.x, Windows' stand-in for none).
bool hasValidAddress(const VMnetAdapter& adapter);

// Lower-cased, with every "-", "_" and " " taken out: "Host-Only" reads "hostonly".
std::string normalizeNetworkType(std::string_view type);

// VMnet number → normalised type, from every match of `(?im)^\s*vmnet(\d+)\s*=\s*"([^"]+)"` in
// `text` (a later line for a number wins).
std::map<int, std::string> parseNetmapTypes(std::string_view text);
// The same over "%ALLUSERSPROFILE%\VMware\netmap.conf"; empty without the variable or the file.
std::map<int, std::string> netmapTypes(const System& system);


// The host-only network among `adapters` typed by `types`, without a wanted prefix.
contracts::Result<HostOnlyNetwork> detectHostOnlyNetwork(const std::vector<VMnetAdapter>& adapters,
                                                         const std::map<int, std::string>& types);
// The network whose adapter sits in `wanted` (trimmed, one trailing "." removed), else as above.
contracts::Result<HostOnlyNetwork> detectHostOnlyNetworkFor(const std::vector<VMnetAdapter>& adapters,
                                                            const std::map<int, std::string>& types,
                                                            std::string_view wanted);
// The same over the host's adapters and "netmap.conf".
contracts::Result<HostOnlyNetwork> detectHostOnlyNetworkFor(const System& system, std::string_view wanted);

// The first three parts of a four-part dotted text followed by ".1"; "" for anything else.
std::string subnetGatewayIP(std::string_view address);

// Trimmed, with one trailing "." removed: how a profile's prefix is compared.
std::string_view trimPrefix(std::string_view prefix);

// Whether netsh's "interface show interface" output lists `name`: a line that, trimmed, is the
// name or ends with a blank and the whole name (any case), so "VMnet1" is not found in "VMnet10".
bool netshListsAdapter(std::string_view output, std::string_view name);

}  // namespace talvex::vm::detail
