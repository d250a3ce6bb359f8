#include "vmgw/standin/checksums.hpp"

#include <cstddef>

namespace talvex::vmgw::standin {
namespace {

constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::size_t kTcpChecksumOffset = 16;
constexpr std::size_t kUdpChecksumOffset = 6;

std::uint16_t readUint16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void writeUint16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

// The unfolded one's-complement sum of 16-bit big-endian words; an odd last byte is padded.
std::uint32_t sumWords(std::span<const std::uint8_t> bytes, std::uint32_t sum) {
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    sum += readUint16(bytes, i);
    sum = (sum & 0xFFFF) + (sum >> 16);  // folded as it goes, so no length overflows it
  }
  if (i < bytes.size()) sum += std::uint32_t{bytes[i]} << 8;
  return sum;
}

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes, std::uint32_t initialSum) {
  std::uint32_t sum = sumWords(bytes, initialSum);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

bool CalcIPv4Checksums(std::span<std::uint8_t> packet) {
  if (packet.size() < 20 || packet[0] >> 4 != 4) return false;
  const std::size_t headerLength = std::size_t{packet[0] & 0x0Fu} * 4;
  const std::size_t totalLength = readUint16(packet, 2);
  if (headerLength < 20 || headerLength > totalLength || totalLength > packet.size()) return false;

  writeUint16(packet, 10, 0);
  writeUint16(packet, 10, InternetChecksum(packet.first(headerLength)));

  const bool fragment = (readUint16(packet, 6) & 0x3FFF) != 0;  // more-fragments bit or an offset
  const std::uint8_t protocol = packet[9];
  if (fragment || (protocol != kProtocolTcp && protocol != kProtocolUdp)) return true;

  const auto segment = packet.subspan(headerLength, totalLength - headerLength);
  const std::size_t checksumOffset = protocol == kProtocolTcp ? kTcpChecksumOffset : kUdpChecksumOffset;
  if (segment.size() < checksumOffset + 2) return true;  // too short to carry a checksum

  std::uint32_t pseudo = sumWords(packet.subspan(12, 8), 0);  // source and destination addresses
  pseudo += protocol;
  pseudo += static_cast<std::uint32_t>(segment.size());
  writeUint16(segment, checksumOffset, 0);
  std::uint16_t checksum = InternetChecksum(segment, pseudo);
  // UDP sends a computed zero as all ones: zero there means "no checksum".
  if (protocol == kProtocolUdp && checksum == 0) checksum = 0xFFFF;
  writeUint16(segment, checksumOffset, checksum);
  return true;
}

}  // namespace talvex::vmgw::standin
