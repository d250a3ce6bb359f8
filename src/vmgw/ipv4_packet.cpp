/*
 * Reads and rewrites IPv4 and layer-4 header fields in raw packet bytes at fixed offsets, in
 * network byte order through the readBE/writeBE helpers. parseIPv4 checks the header bounds once
 * and yields hl, which the port, flag and reset functions take as the start of the layer-4 header.
 * ipv4Text writes dotted decimal by hand, and parseIPv4Text reads it back, optionally behind the
 * mapped prefix. buildTCPReset copies a segment's headers and turns them around into a reset.
 */
#include "vmgw/ipv4_packet.hpp"

#include <algorithm>
#include <cstring>

namespace talvex::vmgw {
namespace {

// No bounds check: callers guarantee offset + 1 (offset + 3 for 32-bit) lies inside the span.
std::uint16_t readBE16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
std::uint32_t readBE32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
         std::uint32_t{bytes[offset + 2]} << 8 | std::uint32_t{bytes[offset + 3]};
}
void writeBE16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<std::uint8_t>(value);
}
void writeBE32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// One decimal octet 0..255 of one to three digits.
std::optional<std::uint8_t> parseOctet(std::string_view text) {
  // At most three digits, so the value stays at or below 999 before the range check. Leading zeros
  // pass: "007" gives 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// `prefix` must already be lower case; only `text` is folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ParsedIPv4 parseIPv4(std::span<const std::uint8_t> packet) {
  ParsedIPv4 ip;
  // Version is the high nibble of byte 0. The low nibble counts 32-bit words, so 0x45 gives hl 20
  // and 0x4F gives 60.
  if (packet.size() < 20 || packet[0] >> 4 != 4) return ip;
  const std::size_t hl = std::size_t{packet[0] & 0x0Fu} * 4;
  // Bytes 2-3 hold the total length; a header claiming more than that fails, and `ok` stays false.
  if (hl < 20 || hl > packet.size() || hl > readBE16(packet, 2)) return ip;
  ip.hl = hl;
  ip.proto = packet[9];
  // Masks off the three flag bits; the offset is in 8-byte units.
  ip.fragOff = readBE16(packet, 6) & 0x1FFF;
  std::copy_n(packet.begin() + 12, 4, ip.src.begin());
  std::copy_n(packet.begin() + 16, 4, ip.dst.begin());
  ip.ok = true;
  return ip;
}

std::uint16_t l4SrcPort(std::span<const std::uint8_t> packet, std::size_t hl) {
  return packet.size() >= hl + 2 ? readBE16(packet, hl) : 0;
}
std::uint16_t l4DstPort(std::span<const std::uint8_t> packet, std::size_t hl) {
  return packet.size() >= hl + 4 ? readBE16(packet, hl + 2) : 0;
}
void setL4SrcPort(std::span<std::uint8_t> packet, std::size_t hl, std::uint16_t port) {
  if (packet.size() >= hl + 2) writeBE16(packet, hl, port);
}
void setL4DstPort(std::span<std::uint8_t> packet, std::size_t hl, std::uint16_t port) {
  if (packet.size() >= hl + 4) writeBE16(packet, hl + 2, port);
}
void setIPv4Src(std::span<std::uint8_t> packet, const IPv4& address) {
  std::copy(address.begin(), address.end(), packet.begin() + 12);
}
void setIPv4Dst(std::span<std::uint8_t> packet, const IPv4& address) {
  std::copy(address.begin(), address.end(), packet.begin() + 16);
}
std::optional<std::uint8_t> tcpFlags(std::span<const std::uint8_t> packet, std::size_t hl) {
  // The flags sit in byte 13 of the TCP header, so hl + 14 bytes are needed.
  if (packet.size() < hl + 14) return std::nullopt;
  return packet[hl + 13];
}

std::string ipv4Text(const IPv4& address) {
  // By hand: this runs for every guest packet, and the formatter's generality costs.
  char text[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i != 0) text[n++] = '.';
    const unsigned v = address[i];
    // Example: 105 writes '1', then 105/10%10 = '0', then '5'; 7 writes only '7'.
    if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
    text[n++] = static_cast<char>('0' + v % 10);
  }
  return std::string(text, n);
}

std::optional<IPv4> parseIPv4Text(std::string_view text) {
  if (startsWithNoCase(text, "::ffff:")) text.remove_prefix(7);
  IPv4 address{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The last octet takes all the remaining text, so "1.2.3.4.5" fails on "4.5". An empty part,
    // as in "1..2.3", fails in parseOctet.
    const std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint8_t> octet = parseOctet(text.substr(0, dot));
    if (!octet) return std::nullopt;
    address[i] = *octet;
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return address;
}

std::optional<IPv4> asIPv4(std::span<const std::uint8_t> address) {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  IPv4 v4{};
  if (address.size() == 4) {
    std::copy_n(address.begin(), 4, v4.begin());
    return v4;
  }
  if (address.size() == 16 && std::memcmp(address.data(), kMappedPrefix, 12) == 0) {
    std::copy_n(address.begin() + 12, 4, v4.begin());
    return v4;
  }
  return std::nullopt;
}

TCPReset buildTCPReset(std::span<const std::uint8_t> segment, const ParsedIPv4& ip) {
  TCPReset reset;
  const std::size_t hl = ip.hl;
  // Needs the IP header plus the 20-byte minimum TCP header.
  if (!ip.ok || segment.size() < hl + 20) return reset;
  const std::uint8_t flags = segment[hl + 13];
  // A reset is never answered with a reset.
  if ((flags & kTCPFlagRST) != 0) return reset;

  // High nibble of byte 12 in 32-bit words: 0x50 gives 20, 0x80 gives 32.
  const std::size_t dataOffset = std::size_t{segment[hl + 12]} / 16 * 4;
  // Taken from the total-length field, not the span's size, and clamped at 0. Example: total 60,
  // hl 20, offset 20 gives 20 payload bytes.
  const long long payload =
      std::max(0LL, static_cast<long long>(readBE16(segment, 2)) - static_cast<long long>(hl + dataOffset));

  // TCP options are not copied, so the data offset is rewritten to five words at 725.
  reset.size = hl + 20;
  const std::span<std::uint8_t> out = reset.packet();
  std::copy_n(segment.begin(), reset.size, out.begin());
  setIPv4Src(out, ip.dst);
  setIPv4Dst(out, ip.src);
  writeBE16(out, 2, static_cast<std::uint16_t>(reset.size));
  out[8] = 64;
  writeBE16(out, hl, readBE16(segment, hl + 2));
  writeBE16(out, hl + 2, readBE16(segment, hl));
  out[hl + 12] = 0x50;
  const std::uint32_t seq = readBE32(segment, hl + 4);
  // Example without ACK: seq 1000 with 20 payload bytes gives RST+ACK acknowledging 1020, wrapping
  // modulo 2^32.
  if ((flags & kTCPFlagACK) != 0) {
    writeBE32(out, hl + 4, readBE32(segment, hl + 8));
    out[hl + 13] = kTCPFlagRST;
  } else {
    writeBE32(out, hl + 4, seq);
    writeBE32(out, hl + 8, seq + static_cast<std::uint32_t>(payload));
    out[hl + 13] = kTCPFlagRST | kTCPFlagACK;
  }
  return reset;
}

}  // namespace talvex::vmgw
