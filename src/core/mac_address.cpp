// Random, locally administered unicast MAC addresses.
#include "core/mac_address.hpp"

#include <array>
#include <cstdint>

#include "contracts/time.hpp"
#include "platform/random.hpp"

namespace talvex::core {
namespace {

using MacBytes = std::array<std::byte, 6>;

constexpr std::byte kLocallyAdministered{0x02};
constexpr std::byte kMulticast{0x01};

// Bits 16 to 63 of the clock, lowest byte first: the 48 bits that fit, without the lowest 16, which
// coarse clocks leave patterned (Windows counts in 100-ns steps).
MacBytes clockBytes() {
  const auto nanos = static_cast<std::uint64_t>(contracts::Now().unixNanos);
  MacBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::byte>(nanos >> (16 + 8 * i));
  }
  return bytes;
}

std::string formatMac(MacBytes bytes) {
  bytes[0] = (bytes[0] | kLocallyAdministered) & ~kMulticast;
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3 - 1);
  for (std::byte b : bytes) {
    if (!text.empty()) text += '-';
    const auto value = static_cast<unsigned>(b);
    text += kHex[value >> 4];
    text += kHex[value & 0x0F];
  }
  return text;
}

}  // namespace

std::string GenerateMAC() {
  MacBytes bytes{};
  if (!platform::RandomBytes(bytes).ok()) bytes = clockBytes();
  return formatMac(bytes);
}

std::string GenerateMAC(const RandomSource& random) {
  MacBytes bytes{};
  if (!random || !random(bytes).ok()) bytes = clockBytes();
  return formatMac(bytes);
}

}  // namespace talvex::core
