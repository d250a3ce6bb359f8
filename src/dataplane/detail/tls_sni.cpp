// ClientHello walk: record header, handshake header, random, then the three length-prefixed
// blocks (session ID, cipher suites, compression methods) before the extensions.
#include "dataplane/detail/tls_sni.hpp"

#include <cstdint>

namespace talvex::dataplane::detail {
namespace {

constexpr std::uint8_t kHandshakeClientHello = 1;
constexpr std::uint16_t kExtensionServerName = 0;
constexpr std::uint8_t kNameTypeHostName = 0;
constexpr std::size_t kMaxNameLength = 255;

// Fixed positions: 5-byte record header, handshake type at 5, 3-byte length, 2-byte version and the
// 32-byte random put the session ID's length byte at 43.
constexpr std::size_t kHandshakeTypeAt = 5;
constexpr std::size_t kSessionIdLengthAt = 43;

std::size_t byteAt(std::span<const std::byte> bytes, std::size_t i) { return std::to_integer<std::size_t>(bytes[i]); }

std::size_t be16(std::span<const std::byte> bytes, std::size_t i) { return byteAt(bytes, i) << 8 | byteAt(bytes, i + 1); }

std::string textOf(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string extractSNI(std::span<const std::byte> record) {
  const std::size_t n = record.size();
  if (n < 44 || byteAt(record, kHandshakeTypeAt) != kHandshakeClientHello) return "";
  const std::size_t s = byteAt(record, kSessionIdLengthAt);
  if (n < s + 46) return "";
  const std::size_t cs = be16(record, s + 44);
  if (n < s + cs + 47) return "";
  const std::size_t cm = byteAt(record, s + cs + 46);
  const std::size_t b = s + cs + cm;
  if (n < b + 49) return "";
  std::size_t at = b + 49;
  const std::size_t end = at + be16(record, b + 47);
  if (end > n) return "";  // the whole extensions block must have arrived
  while (end - at >= 4) {
    const std::size_t type = be16(record, at);
    const std::size_t length = be16(record, at + 2);
    at += 4;
    if (length > end - at) return "";
    if (type == kExtensionServerName) return parseSNIExtension(record.subspan(at, length));
    at += length;
  }
  return "";
}

// The same walk as extractSNI, stopping at the first length it still lacks.
std::size_t clientHelloBytesNeeded(std::span<const std::byte> record) {
  const std::size_t n = record.size();
  if (n <= kHandshakeTypeAt) return kHandshakeTypeAt + 1;
  if (byteAt(record, kHandshakeTypeAt) != kHandshakeClientHello) return 0;
  if (n < 44) return 44;
  const std::size_t s = byteAt(record, kSessionIdLengthAt);
  if (n < s + 46) return s + 46;
  const std::size_t cs = be16(record, s + 44);
  if (n < s + cs + 47) return s + cs + 47;
  const std::size_t b = s + cs + byteAt(record, s + cs + 46);
  if (n < b + 49) return b + 49;
  return b + 49 + be16(record, b + 47);
}

std::string parseSNIExtension(std::span<const std::byte> body) {
  // server_name_list length (2), then entries of name type (1), name length (2), name.
  if (body.size() < 2 || body.size() < be16(body, 0) + 2) return "";
  if (body.size() < 5 || byteAt(body, 2) != kNameTypeHostName) return "";
  const std::size_t length = be16(body, 3);
  if (body.size() < length + 5 || length == 0 || length > kMaxNameLength) return "";
  return textOf(body.subspan(5, length));
}

}  // namespace talvex::dataplane::detail
