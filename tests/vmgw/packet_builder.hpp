// Guest packets for the gateway's tests: IPv4 with TCP or UDP, checksums filled, every field the
// tests vary named.
#pragma once

#include <cstdint>
#include <vector>

#include "vmgw/address_record.hpp"
#include "vmgw/ipv4_packet.hpp"
#include "vmgw/standin/checksums.hpp"

namespace talvex::vmgw::testing {

struct TCPSpec {
  IPv4 src{};
  IPv4 dst{};
  std::uint16_t srcPort = 0;
  std::uint16_t dstPort = 0;
  std::uint8_t flags = kTCPFlagSYN;
  std::uint32_t seq = 1000;
  std::uint32_t ack = 0;
  std::size_t payload = 0;
  std::size_t ipOptions = 0;   // bytes, a multiple of 4
  std::uint16_t fragment = 0;  // bytes 6-7: flags and offset
};

inline void putBE16(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
  p[at] = static_cast<std::uint8_t>(v >> 8);
  p[at + 1] = static_cast<std::uint8_t>(v);
}
inline void putBE32(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline std::uint16_t getBE16(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
inline std::uint32_t getBE32(const std::vector<std::uint8_t>& p, std::size_t at) {
  return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 | std::uint32_t{p[at + 2]} << 8 | p[at + 3];
}

// The IPv4 header (options as 0x01 no-op bytes) for `l4` bytes of protocol `proto`.
inline std::vector<std::uint8_t> ipv4Header(std::uint8_t proto, const IPv4& src, const IPv4& dst, std::size_t l4,
                                            std::size_t options = 0, std::uint16_t fragment = 0) {
  const std::size_t hl = 20 + options;
  std::vector<std::uint8_t> p(hl + l4, 0);
  p[0] = static_cast<std::uint8_t>(0x40 | hl / 4);
  putBE16(p, 2, static_cast<std::uint16_t>(hl + l4));
  putBE16(p, 4, 0x1234);  // identification
  putBE16(p, 6, fragment);
  p[8] = 128;  // TTL
  p[9] = proto;
  for (std::size_t i = 0; i < 4; ++i) {
    p[12 + i] = src[i];
    p[16 + i] = dst[i];
  }
  for (std::size_t i = 20; i < hl; ++i) p[i] = 0x01;
  return p;
}

inline std::vector<std::uint8_t> tcpPacket(const TCPSpec& s) {
  std::vector<std::uint8_t> p = ipv4Header(kProtoTCP, s.src, s.dst, 20 + s.payload, s.ipOptions, s.fragment);
  const std::size_t hl = 20 + s.ipOptions;
  putBE16(p, hl, s.srcPort);
  putBE16(p, hl + 2, s.dstPort);
  putBE32(p, hl + 4, s.seq);
  putBE32(p, hl + 8, s.ack);
  p[hl + 12] = 0x50;
  p[hl + 13] = s.flags;
  putBE16(p, hl + 14, 29200);  // window
  putBE16(p, hl + 18, 7);      // urgent pointer
  for (std::size_t i = 0; i < s.payload; ++i) p[hl + 20 + i] = static_cast<std::uint8_t>('a' + i % 26);
  standin::CalcIPv4Checksums(p);
  return p;
}

inline std::vector<std::uint8_t> udpPacket(const IPv4& src, const IPv4& dst, std::uint16_t srcPort,
                                           std::uint16_t dstPort, std::size_t payload = 12) {
  std::vector<std::uint8_t> p = ipv4Header(kProtoUDP, src, dst, 8 + payload);
  putBE16(p, 20, srcPort);
  putBE16(p, 22, dstPort);
  putBE16(p, 24, static_cast<std::uint16_t>(8 + payload));
  standin::CalcIPv4Checksums(p);
  return p;
}

// A TCP packet cut after its first `keep` bytes of TCP header, its lengths saying so.
inline std::vector<std::uint8_t> truncatedTCP(const TCPSpec& s, std::size_t keep) {
  std::vector<std::uint8_t> p = tcpPacket(s);
  p.resize(20 + keep);
  putBE16(p, 2, static_cast<std::uint16_t>(p.size()));
  return p;
}

// True when the packet's checksums are what the stand-in computes.
inline bool checksumsValid(const std::vector<std::uint8_t>& p) {
  std::vector<std::uint8_t> copy = p;
  return standin::CalcIPv4Checksums(copy) && copy == p;
}

// A record as a capture hands it: outbound, loopback set, interface 3, a marker in the tail.
inline std::vector<std::uint8_t> capturedRecord(bool inbound = false) {
  std::vector<std::uint8_t> addr(kAddressRecordSize, 0);
  putAddrUint32(addr, kAddrIfIdxOffset, 3);
  addr[kAddrFlagsOffset] = static_cast<std::uint8_t>(kAddrFlagLoopback | (inbound ? kAddrFlagInbound : 0) | 0x40);
  addr[20] = 0xAB;
  return addr;
}

}  // namespace talvex::vmgw::testing
