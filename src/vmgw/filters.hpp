// The VM subnet's prefix and the three diversion filters (WinDivert 1.4's filter language) the
// gateway opens its handles with. Every placeholder is written from parsed octets, never from the
// text the user gave, so whatever form of the subnet parses yields the same well-formed filters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {

using SubnetPrefix = std::array<std::uint8_t, 3>;

// Trims blanks and splits at "."; at least three parts, each of the first three a decimal number
// 0..255; further parts are ignored.
std::optional<SubnetPrefix> parseSubnetPrefix(std::string_view subnet);

// The subnet's low and high addresses as unsigned numbers in host order, first octet highest.
std::pair<std::uint32_t, std::uint32_t> subnetBounds(const SubnetPrefix& prefix);

// Guests' TCP and UDP, and the listeners' replies to guests.
std::string networkFilter(const SubnetPrefix& prefix, const IPv4& gwIP, int tcpPort, int dnsPort);
// Guests' TCP and UDP forwarded out of the subnet.
std::string forwardFilter(const SubnetPrefix& prefix, const IPv4& gwIP);
// Guests' packets forwarded out of the subnet, to be dropped: every protocol, or with a forward
// handle open (which takes TCP and UDP) every protocol but those two.
std::string dropFilter(const SubnetPrefix& prefix, const IPv4& gwIP, bool haveForwardHandle);

}  // namespace talvex::vmgw
