// Dotted decimal octets.
#include "vm/detail/dotted_ipv4.hpp"

#include "contracts/text.hpp"

namespace talvex::vm::detail {

std::optional<std::uint32_t> parseDottedIPv4(std::string_view text, int parts) {
  std::uint32_t value = 0;
  int seen = 0;
  for (std::string_view part : contracts::Split(text, ".")) {
    // The seen count rises before the check, so an extra part fails at once. A doubled or trailing
    // dot makes an empty part and fails.
    if (part.empty() || part.size() > 3 || ++seen > parts) return std::nullopt;
    unsigned octet = 0;
    for (char c : part) {
      if (!contracts::IsASCIIDigit(c)) return std::nullopt;
      // Three digits at most keeps this at 999 or below, with no overflow. "010" reads as 10.
      octet = octet * 10 + static_cast<unsigned>(c - '0');
    }
    if (octet > 255) return std::nullopt;
    // For example, "10.0.2" with parts 3 gives 0x0A0002.
    value = (value << 8) | octet;
  }
  if (seen != parts) return std::nullopt;
  return value;
}

}  // namespace talvex::vm::detail
