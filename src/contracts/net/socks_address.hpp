// The SOCKS5 address form (RFC 1928, section 5): one address-type byte, the address, the port.
// Both node protocols send their target this way, the SOCKS5 CONNECT request and the first bytes of
// a Shadowsocks stream, so the encoding lives here once.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::contracts {

// Address-type bytes.
inline constexpr std::byte kSocksAddressIPv4{0x01};
inline constexpr std::byte kSocksAddressName{0x03};
inline constexpr std::byte kSocksAddressIPv6{0x04};

// The failures of EncodeSocksAddress, exactly as the user sees them.
inline constexpr std::string_view kSocksPortInvalidFormat = "目标端口无效: %d";  // the port as given
inline constexpr std::string_view kSocksNameTooLong = "目标域名过长";

// Encodes a target as address type, address and port (two bytes, big-endian):
// - A host that reads as an IPv4 address (four decimal parts of 0 to 255, no leading zeros: 10.0.0.1),
//   or as an IPv6 address holding one (ten zero bytes, then FF FF: ::ffff:10.0.0.1), gives 01 and
//   the four address bytes.
// - Any other IPv6 address (hexadecimal groups, one "::" standing for at least one zero group, an
//   optional dotted IPv4 tail; no brackets and no "%zone") gives 04 and its sixteen bytes.
// - Any other text is a host name and goes out as it stands, with no lower-casing and no IDNA
//   conversion: 03, one length byte, the name. "[::1]" and "fe80::1%eth0" are names, too.
// Checks, in this order:
// - a port below 0 or above 65535 fails with "目标端口无效: %d" showing the port as given (0 passes);
// - a name of 256 bytes or more fails with "目标域名过长".
// An empty host is NOT refused: it encodes as a name of length 0. Callers that must refuse it
// (the Shadowsocks target header) test for it before calling.
Result<std::vector<std::byte>> EncodeSocksAddress(std::string_view host, int port);

}  // namespace talvex::contracts
