// Raw IPv4 and IPv6 packets for the diversion core's tests, built field by field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace talvex::vmgw::standin::test {

inline constexpr std::uint8_t kIcmp = 1;
inline constexpr std::uint8_t kTcp = 6;
inline constexpr std::uint8_t kUdp = 17;

inline std::uint32_t Dotted(const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

struct Ipv4Spec {
  std::uint8_t protocol = kTcp;
  std::string src;
  std::string dst;
  std::uint16_t srcPort = 0;
  std::uint16_t dstPort = 0;
  std::uint16_t fragmentOffset = 0;  // in 8-byte units
  bool headerOnly = false;           // no transport header at all
};

inline void put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

// A 20-byte IPv4 header and, unless headerOnly, a bare 20-byte TCP or 8-byte UDP header (an ICMP
// packet gets 8 bytes of echo header).
inline std::vector<std::uint8_t> Ipv4(const Ipv4Spec& spec) {
  const std::size_t transport = spec.headerOnly ? 0 : spec.protocol == kTcp ? 20 : 8;
  std::vector<std::uint8_t> bytes(20 + transport, 0);
  bytes[0] = 0x45;                                   // version 4, header 5 words
  put16(bytes, 2, static_cast<std::uint32_t>(bytes.size()));  // total length
  put16(bytes, 6, spec.fragmentOffset & 0x1FFFu);   // flags 0, fragment offset
  bytes[8] = 64;                                     // TTL
  bytes[9] = spec.protocol;
  const std::uint32_t src = Dotted(spec.src);
  const std::uint32_t dst = Dotted(spec.dst);
  put16(bytes, 12, src >> 16);
  put16(bytes, 14, src & 0xFFFF);
  put16(bytes, 16, dst >> 16);
  put16(bytes, 18, dst & 0xFFFF);
  if (transport >= 4 && spec.protocol != kIcmp) {
    put16(bytes, 20, spec.srcPort);
    put16(bytes, 22, spec.dstPort);
  }
  if (spec.protocol == kTcp && transport == 20) bytes[32] = 0x50;  // data offset 5 words
  return bytes;
}

// A 40-byte IPv6 header followed by a 20-byte TCP header from port 1000 to port 7780.
inline std::vector<std::uint8_t> Ipv6Tcp() {
  std::vector<std::uint8_t> bytes(60, 0);
  bytes[0] = 0x60;  // version 6
  put16(bytes, 4, 20);  // payload length
  bytes[6] = kTcp;      // next header
  bytes[7] = 64;        // hop limit
  put16(bytes, 40, 1000);
  put16(bytes, 42, 7780);
  bytes[52] = 0x50;
  return bytes;
}

}  // namespace talvex::vmgw::standin::test
