// Links, addresses and routes set over rtnetlink, for the namespace tests (no iproute2 needed).
// Linux only. Every call acts on the network namespace of the calling thread, and each waits for
// the kernel's acknowledgement, so what it set is in force when it returns.
#pragma once

#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::test::netlink {

inline constexpr int kLoopbackIndex = 1;  // lo is always the first link of a namespace

// The index of the link called `name`.
contracts::Result<int> LinkIndex(const std::string& name);
// The link's MTU as the kernel reports it.
contracts::Result<int> LinkMtu(const std::string& name);
// Sets the link up and, when `mtu` is above 0, its MTU.
contracts::Status SetLinkUp(int ifIndex, int mtu = 0);
// Adds (or keeps) an IPv4 address, dotted, with its prefix length.
contracts::Status AddAddress(int ifIndex, std::string_view address, int prefixLength);
// Adds (or replaces) an IPv4 route to destination/prefixLength out of the link, through `gateway`
// when it is not empty. "0.0.0.0" with 0 is the default route.
contracts::Status AddRoute(std::string_view destination, int prefixLength, std::string_view gateway, int ifIndex);
// Turns IPv6 off on the link, so the kernel sends no router or neighbour traffic through it.
contracts::Status DisableIpv6(const std::string& name);

}  // namespace talvex::test::netlink
