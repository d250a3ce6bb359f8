// Reading decimal integers the way node IDs and subnet octets are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::core::detail {

// A decimal int32 with an optional leading "+" or "-" and nothing else: no blanks, no other
// characters. None when the text is not such a number or does not fit in 32 bits.
std::optional<std::int32_t> parseInt32(std::string_view text) noexcept;

}  // namespace talvex::core::detail
