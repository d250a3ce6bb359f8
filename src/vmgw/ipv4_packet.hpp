// IPv4 packets as the gateway reads and rewrites them: the parsed header, the port and address
// fields (big-endian, offsets from the start of the packet), and the TCP reset built for a segment.
// Every function takes the packet as it came and reads nothing beyond its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvex::vmgw {

using IPv4 = std::array<std::uint8_t, 4>;

inline constexpr std::uint8_t kProtoTCP = 6;
inline constexpr std::uint8_t kProtoUDP = 17;
inline constexpr std::uint8_t kTCPFlagSYN = 0x02;
inline constexpr std::uint8_t kTCPFlagRST = 0x04;
inline constexpr std::uint8_t kTCPFlagACK = 0x10;

struct ParsedIPv4 {
  std::size_t hl = 0;         // header length in bytes
  std::uint8_t proto = 0;
  std::uint16_t fragOff = 0;  // low 13 bits of bytes 6-7
  IPv4 src{};
  IPv4 dst{};
  bool ok = false;
};

// Fails unless the packet holds at least 20 bytes, is version 4, and its header length is at least
// 20, at most the packet's length and at most the total-length field.
ParsedIPv4 parseIPv4(std::span<const std::uint8_t> packet);

// 0 when the packet is too short to hold the field.
std::uint16_t l4SrcPort(std::span<const std::uint8_t> packet, std::size_t hl);
std::uint16_t l4DstPort(std::span<const std::uint8_t> packet, std::size_t hl);
// Nothing is written when the packet is too short to hold the field.
void setL4SrcPort(std::span<std::uint8_t> packet, std::size_t hl, std::uint16_t port);
void setL4DstPort(std::span<std::uint8_t> packet, std::size_t hl, std::uint16_t port);
// The packet holds at least 20 bytes (parseIPv4 succeeded).
void setIPv4Src(std::span<std::uint8_t> packet, const IPv4& address);
void setIPv4Dst(std::span<std::uint8_t> packet, const IPv4& address);
// The TCP flags byte, when the packet holds it.
std::optional<std::uint8_t> tcpFlags(std::span<const std::uint8_t> packet, std::size_t hl);

// Dotted decimal, the text form of NAT keys and routes.
std::string ipv4Text(const IPv4& address);
// A dotted quad, or its IPv4-mapped IPv6 form ("::ffff:a.b.c.d").
std::optional<IPv4> parseIPv4Text(std::string_view text);
// The IPv4 form of a four-byte or IPv4-mapped sixteen-byte address.
std::optional<IPv4> asIPv4(std::span<const std::uint8_t> address);

// The reset that answers a TCP segment: its IPv4 header (options kept) and a 20-byte TCP header,
// addresses and ports swapped, TTL 64; RST at the segment's acknowledgement number when it carries
// ACK, else RST+ACK acknowledging its sequence number plus its payload. Checksums are left for the
// sender to compute. `size` 0: no reset (the packet is shorter than its header and 20 bytes, or
// carries RST itself).
struct TCPReset {
  std::array<std::uint8_t, 60 + 20> bytes{};
  std::size_t size = 0;
  std::span<std::uint8_t> packet() { return std::span(bytes).first(size); }
};
TCPReset buildTCPReset(std::span<const std::uint8_t> segment, const ParsedIPv4& ip);

}  // namespace talvex::vmgw
