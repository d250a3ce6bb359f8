// The bypass test over raw address bytes, as the packet-filter driver reports them.
#include "dataplane/sockaddr.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace talvex::dataplane {
namespace {

constexpr int kDnsPort = 53;

// Reads byte `i` as an unsigned number; callers only pass indexes below the span's size, which
// each caller's own length check ensures.
std::uint8_t at(std::span<const std::byte> ip, std::size_t i) { return std::to_integer<std::uint8_t>(ip[i]); }

bool allZero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// ::ffff:0:0/96
bool isV4Mapped(std::span<const std::byte> ip) {
  return allZero(ip.first(10)) && at(ip, 10) == 0xFF && at(ip, 11) == 0xFF;
}

bool bypassV4(std::span<const std::byte> ip) {
  const std::uint8_t a = at(ip, 0);
  const std::uint8_t b = at(ip, 1);
  if (a == 127 || a == 10) return true;                 // loopback, private
  // The mask keeps only the second octet's high nibble: 172.31 gives 0x1F & 0xF0 = 0x10 and
  // bypasses, while 172.32 gives 0x20 and does not.
  if (a == 172 && (b & 0xF0) == 16) return true;        // 172.16.0.0/12
  if (a == 192 && b == 168) return true;                // 192.168.0.0/16
  if (a == 169 && b == 254) return true;                // link-local unicast
  if ((a & 0xF0) == 224) return true;                   // multicast, 224.0.0.0/24 included
  return allZero(ip);                                   // 0.0.0.0
}

bool bypassV6(std::span<const std::byte> ip) {
  const std::uint8_t a = at(ip, 0);
  const std::uint8_t b = at(ip, 1);
  if (allZero(ip.first(15)) && (at(ip, 15) == 0 || at(ip, 15) == 1)) return true;  // ::, ::1
  // The mask drops the low bit, so both fc and fd prefixes match.
  if ((a & 0xFE) == 0xFC) return true;                  // fc00::/7
  if (a == 0xFE && (b & 0xC0) == 0x80) return true;     // fe80::/10
  return a == 0xFF;                                     // ff00::/8, ff02::/16 included
}

}  // namespace

bool shouldBypassTarget(std::span<const std::byte> ip, int port) {
  // Tested before the address, so port 53 bypasses even with an empty or odd-length span.
  if (port == kDnsPort) return true;
  if (ip.size() == 4) return bypassV4(ip);
  if (ip.size() != 16) return false;
  if (isV4Mapped(ip)) return bypassV4(ip.subspan(12));
  return bypassV6(ip);
}

}  // namespace talvex::dataplane
