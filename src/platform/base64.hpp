// Standard Base64 (RFC 4648 alphabet with "=" padding), the form in which protected passwords are
// stored as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Carriage returns and line feeds anywhere in `text` are skipped, so a text that was wrapped by an
// editor still decodes. Everything else must be the alphabet in whole groups of four, the last one
// padded with "="; otherwise the error names the offending byte's position in `text`. Bits left
// over in the last group are ignored.
contracts::Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace talvex::platform
