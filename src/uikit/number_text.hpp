// The number a number edit's text stands for, read as the user typed it: never clamped to the edit's
// range, so a caller can refuse "99999" for a port with its own message.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::uikit {

// Decimal ASCII digits with blanks around them; a run of digits beyond 64 bits reads as the largest
// value. None for an empty text and for anything else (signs, separators, other digits).
std::optional<std::int64_t> NumberFromText(std::string_view text);

}  // namespace talvex::uikit
