// The 24-byte address record WinDivert 1.4 hands with every packet (little-endian): a timestamp at
// 0 (unused), the interface index at 8, the sub-interface index at 12, and at 16 the flags byte
// whose bit 0 is the direction (1 inbound) and bit 1 loopback. Bits and bytes the gateway does not
// own are left as received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace talvex::vmgw {

inline constexpr std::size_t kAddressRecordSize = 24;
inline constexpr std::size_t kAddrIfIdxOffset = 8;
inline constexpr std::size_t kAddrSubIfIdxOffset = 12;
inline constexpr std::size_t kAddrFlagsOffset = 16;
inline constexpr std::uint8_t kAddrFlagInbound = 0x01;
inline constexpr std::uint8_t kAddrFlagLoopback = 0x02;

// Every accessor below needs a record of at least kAddressRecordSize bytes; callers check.
inline std::uint32_t addrUint32(std::span<const std::uint8_t> record, std::size_t offset) {
  return std::uint32_t{record[offset]} | std::uint32_t{record[offset + 1]} << 8 |
         std::uint32_t{record[offset + 2]} << 16 | std::uint32_t{record[offset + 3]} << 24;
}
inline void putAddrUint32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline bool addrInbound(std::span<const std::uint8_t> record) {
  return (record[kAddrFlagsOffset] & kAddrFlagInbound) != 0;
}
inline void setAddrInbound(std::span<std::uint8_t> record, bool inbound) {
  if (inbound) {
    record[kAddrFlagsOffset] |= kAddrFlagInbound;
  } else {
    record[kAddrFlagsOffset] &= static_cast<std::uint8_t>(~kAddrFlagInbound);
  }
}
inline void clearAddrLoopback(std::span<std::uint8_t> record) {
  record[kAddrFlagsOffset] &= static_cast<std::uint8_t>(~kAddrFlagLoopback);
}
// A redirect is injected as if it arrived from the guest, whatever layer caught it.
inline void forceInbound(std::span<std::uint8_t> record) {
  setAddrInbound(record, true);
  clearAddrLoopback(record);
}

}  // namespace talvex::vmgw
