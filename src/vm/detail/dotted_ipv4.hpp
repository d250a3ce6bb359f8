// Dotted decimal octets, as the host's tools and the VM products' files write IPv4 addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::vm::detail {

// The value of exactly `parts` dot-separated octets, the first the most significant: each one to
// three ASCII digits of at most 255, and nothing else (no spaces, no sign, no empty part). Four
// parts read an address, three a /24 prefix, one a single octet. None for any other text.
std::optional<std::uint32_t> parseDottedIPv4(std::string_view text, int parts = 4);

}  // namespace talvex::vm::detail
