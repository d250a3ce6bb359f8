// MAC-derived LAN addresses.
#include "core/detail/lan_address.hpp"

#include <algorithm>
#include <vector>

#include "contracts/text.hpp"

namespace talvex::core::detail {
namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One upper-case hex pair; -1 when it is not one.
int hexByte(std::string_view pair) noexcept {
  if (pair.size() != 2) return -1;
  int high = hexValue(pair[0]);
  int low = hexValue(pair[1]);
  return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

}  // namespace

std::optional<std::string> ipFromMac(std::string_view mac, std::string_view subnet, std::int32_t thirdOctet) {
  std::string text = contracts::ToUpperASCII(contracts::TrimSpace(mac));
  std::replace(text.begin(), text.end(), '-', ':');
  if (text.size() != 17) return std::nullopt;
  std::vector<std::string_view> parts = contracts::Split(text, ":");
  if (parts.size() != 6 || parts[0] != "00" || parts[1] != "50" || parts[2] != "56") return std::nullopt;
  if (hexByte(parts[3]) != (thirdOctet & 63)) return std::nullopt;
  int host = hexByte(parts[5]);
  // .0 is the network, .1 the host's own adapter and .255 the broadcast address.
  if (host <= 1 || host >= 255) return std::nullopt;
  std::string address(subnet);
  address += '.';
  address += std::to_string(host);
  return address;
}

}  // namespace talvex::core::detail
