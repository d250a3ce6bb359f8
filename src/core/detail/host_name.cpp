// Host checks for node lists.
#include "core/detail/host_name.hpp"

#include <cstddef>
#include <vector>

#include "contracts/net/socks_address.hpp"

namespace talvex::core::detail {
namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool isLetterOrDigit(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Pattern: ^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$
bool isLabel(std::string_view label) noexcept {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (!isLetterOrDigit(label.front()) || !isLetterOrDigit(label.back())) return false;
  for (char c : label) {
    if (!isLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

// The SOCKS5 address encoder holds the program's one strict reading of IP literals (the platforms'
// own parsers differ: Windows takes "127.1", Linux takes zones), so the list and the wire agree.
bool isIPLiteral(std::string_view host) {
  contracts::Result<std::vector<std::byte>> encoded = contracts::EncodeSocksAddress(host, 0);
  return encoded.ok() && encoded->front() != contracts::kSocksAddressName;
}

}  // namespace

bool isValidHost(std::string_view host) { return isIPLiteral(host) || isDNSName(host); }

bool isDNSName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  while (true) {
    const std::size_t dot = name.find('.');
    if (!isLabel(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace talvex::core::detail
