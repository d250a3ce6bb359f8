// The small text patterns of the process rules, written as hand matchers (no regex engine on the
// scan path). Each comment gives the pattern; \s means [\t\n\f\r ] as in RE2.
#pragma once

#include <string_view>

namespace talvex::core::detail {

// `[0-9]+`: the first run of decimal digits in `text`, or empty when there is none.
std::string_view firstDigitRun(std::string_view text) noexcept;

// `-v\s*([0-9]+)`: the digits of the first match in `text` (the MuMu device process's instance
// option), or empty when nothing matches. Case-sensitive, like the pattern.
std::string_view mumuInstanceOption(std::string_view text) noexcept;

// Splits `list` at `[-,;\s]+` and tells whether one of the non-empty parts equals `number` exactly
// (so "05" and "5" differ). An empty `number` is never found.
bool numberListContains(std::string_view list, std::string_view number) noexcept;

}  // namespace talvex::core::detail
