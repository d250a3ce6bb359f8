// The SOCKS5 address form, with its own strict reading of IP address literals: the platform's
// parsers differ (Windows accepts "127.1" and octal parts, Linux accepts zones), and a target must
// encode the same way on every build.
#include "contracts/net/socks_address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "contracts/format.hpp"

namespace talvex::contracts {
namespace {

using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

constexpr int kMaxPort = 65535;
constexpr std::size_t kMaxNameLength = 255;

// Pattern: ^(0|[1-9][0-9]{0,2})(\.(0|[1-9][0-9]{0,2})){3}$ with every part at most 255.
std::optional<IPv4Bytes> parseIPv4(std::string_view text) {
  IPv4Bytes out{};
  for (std::size_t part = 0; part < out.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') {
        return std::nullopt;
      }
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    bool leading_zero = digits > 1 && text.front() == '0';
    if (digits == 0 || leading_zero || value > 255) {
      return std::nullopt;
    }
    out[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// RFC 4291 section 2.2 text forms: eight groups of 1-4 hex digits; one "::" for one or more zero
// groups; the last 32 bits may be written as a dotted IPv4 address.
std::optional<IPv6Bytes> parseIPv6(std::string_view text) {
  IPv6Bytes out{};
  std::size_t filled = 0;
  int ellipsis = -1;  // where "::" stands, in bytes
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    ellipsis = 0;
    text.remove_prefix(2);
  }
  while (!text.empty() && filled < out.size()) {
    std::size_t digits = 0;
    unsigned group = 0;
    while (digits < text.size() && hexValue(text[digits]) >= 0) {
      if (digits == 4) {
        return std::nullopt;
      }
      group = (group << 4) | static_cast<unsigned>(hexValue(text[digits]));
      ++digits;
    }
    if (digits < text.size() && text[digits] == '.') {
      // The dotted tail is the whole rest and must fill exactly the last four bytes.
      std::optional<IPv4Bytes> tail = parseIPv4(text);
      if (!tail || filled + 4 > out.size() || (ellipsis < 0 && filled != 12)) {
        return std::nullopt;
      }
      std::copy(tail->begin(), tail->end(), out.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += 4;
      text = {};
      break;
    }
    if (digits == 0) {
      return std::nullopt;
    }
    out[filled] = static_cast<std::uint8_t>(group >> 8);
    out[filled + 1] = static_cast<std::uint8_t>(group & 0xFF);
    filled += 2;
    text.remove_prefix(digits);
    if (text.empty()) {
      break;
    }
    if (text.front() != ':' || text.size() == 1) {
      return std::nullopt;
    }
    text.remove_prefix(1);
    if (text.front() == ':') {
      if (ellipsis >= 0) {
        return std::nullopt;
      }
      ellipsis = static_cast<int>(filled);
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  if (filled == out.size()) {
    // "::" in a full address would stand for no group at all.
    return ellipsis < 0 ? std::optional<IPv6Bytes>(out) : std::nullopt;
  }
  if (ellipsis < 0) {
    return std::nullopt;
  }
  // Move the groups after "::" to the end; the gap stays zero.
  std::size_t after = filled - static_cast<std::size_t>(ellipsis);
  std::size_t gap = out.size() - filled;
  for (std::size_t k = after; k > 0; --k) {
    std::size_t from = static_cast<std::size_t>(ellipsis) + k - 1;
    out[from + gap] = out[from];
    out[from] = 0;
  }
  return out;
}

bool isIPv4Mapped(const IPv6Bytes& address) {
  for (std::size_t k = 0; k < 10; ++k) {
    if (address[k] != 0) {
      return false;
    }
  }
  return address[10] == 0xFF && address[11] == 0xFF;
}

template <class Bytes>
void append(std::vector<std::byte>& out, const Bytes& bytes) {
  for (auto b : bytes) {
    out.push_back(static_cast<std::byte>(b));
  }
}

}  // namespace

Result<std::vector<std::byte>> EncodeSocksAddress(std::string_view host, int port) {
  if (port < 0 || port > kMaxPort) {
    return Errorf(kSocksPortInvalidFormat, port);
  }
  std::vector<std::byte> out;
  out.reserve(1 + 1 + host.size() + 2);
  if (std::optional<IPv4Bytes> v4 = parseIPv4(host)) {
    out.push_back(kSocksAddressIPv4);
    append(out, *v4);
  } else if (std::optional<IPv6Bytes> v6 = parseIPv6(host)) {
    if (isIPv4Mapped(*v6)) {
      out.push_back(kSocksAddressIPv4);
      append(out, std::span<const std::uint8_t>(v6->data() + 12, 4));
    } else {
      out.push_back(kSocksAddressIPv6);
      append(out, *v6);
    }
  } else {
    if (host.size() > kMaxNameLength) {
      return Error(std::string(kSocksNameTooLong));
    }
    out.push_back(kSocksAddressName);
    out.push_back(static_cast<std::byte>(host.size()));
    append(out, host);
  }
  out.push_back(static_cast<std::byte>((port >> 8) & 0xFF));
  out.push_back(static_cast<std::byte>(port & 0xFF));
  return out;
}

}  // namespace talvex::contracts
