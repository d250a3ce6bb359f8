// The bypass test: which destinations of a proxied process never go through its node.
#pragma once

#include <cstddef>
#include <span>

namespace talvex::dataplane {

// True when a connect to `ip` (4 bytes for IPv4, 16 for IPv6, empty when unknown) and `port` must
// go direct: port 53 whatever the address (DNS stays on the host's resolver), and loopback,
// private (10/8, 172.16/12, 192.168/16, fc00::/7), link-local unicast (169.254/16, fe80::/10),
// multicast (224/4, ff00::/8, which holds the link-local multicast ranges) and unspecified
// addresses. An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged as its IPv4 address. Any other
// address, an address of any other length, and no address at all (with another port) give false.
bool shouldBypassTarget(std::span<const std::byte> ip, int port);

}  // namespace talvex::dataplane
