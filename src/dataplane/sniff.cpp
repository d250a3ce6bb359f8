// The sniffer's top level: which of the two readers the first bytes call for.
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

}  // namespace talvex::dataplane
