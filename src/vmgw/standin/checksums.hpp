// IPv4, TCP and UDP checksums, recomputed in place: what WinDivertHelperCalcChecksums does for the
// diverters that have no driver to do it (the in-memory and TUN diverters, the stand-in DLL).
#pragma once

#include <cstdint>
#include <span>

namespace talvex::vmgw::standin {

// Rewrites the IPv4 header checksum and, for a TCP or UDP packet that is not a fragment, the
// transport checksum over the pseudo-header and the segment (the total-length field bounds it). A
// fragment keeps its transport checksum: its segment is not all here. False, with nothing written,
// when the bytes are not an IPv4 packet whose header and total length fit in them.
bool CalcIPv4Checksums(std::span<std::uint8_t> packet);

// The Internet checksum (RFC 1071) of `bytes`, folded and complemented, over a running sum.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes, std::uint32_t initialSum = 0);

}  // namespace talvex::vmgw::standin
