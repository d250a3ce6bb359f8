// The sniffer's top level: which of the two readers the first bytes call for, and when those bytes
// are enough.
#include "dataplane/sniff.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dataplane/detail/http_host.hpp"
#include "dataplane/detail/tls_sni.hpp"

namespace talvex::dataplane {
namespace {

constexpr std::uint8_t kRecordHandshake = 22;
constexpr std::uint8_t kRecordMajor = 3;
constexpr std::uint8_t kRecordMaxMinor = 4;

// True while more bytes could still make isTLSHandshake hold.
bool couldBeTLSHandshake(std::span<const std::byte> peeked) {
  auto at = [&](std::size_t i) { return std::to_integer<std::uint8_t>(peeked[i]); };
  return (peeked.size() < 1 || at(0) == kRecordHandshake) && (peeked.size() < 2 || at(1) == kRecordMajor) &&
         (peeked.size() < 3 || at(2) <= kRecordMaxMinor);
}

}  // namespace

bool isTLSHandshake(std::span<const std::byte> peeked) {
  return peeked.size() >= 3 && std::to_integer<std::uint8_t>(peeked[0]) == kRecordHandshake &&
         std::to_integer<std::uint8_t>(peeked[1]) == kRecordMajor &&
         std::to_integer<std::uint8_t>(peeked[2]) <= kRecordMaxMinor;
}

SniffResult sniffDomain(std::span<const std::byte> peeked, int port) {
  peeked = peeked.first(std::min(peeked.size(), kSniffPeekLimit));
  if (isTLSHandshake(peeked)) {
    return SniffResult{detail::extractSNI(peeked), port};
  }
  if (detail::looksLikeHTTPMethod(peeked)) {
    return detail::extractHTTPHost(peeked, port);
  }
  return SniffResult{"", port};
}

bool firstFlightComplete(std::span<const std::byte> peeked) {
  if (peeked.size() >= kSniffPeekLimit) return true;
  if (isTLSHandshake(peeked)) {
    // Lengths that end past the limit can never be met, so the answer is already "no name".
    const std::size_t needed = detail::clientHelloBytesNeeded(peeked);
    return peeked.size() >= needed || needed > kSniffPeekLimit;
  }
  if (detail::looksLikeHTTPMethod(peeked)) return detail::requestHeadComplete(peeked);
  return !peeked.empty() && !couldBeTLSHandshake(peeked) && !detail::couldBeHTTPMethod(peeked);
}

}  // namespace talvex::dataplane
