// Integers and floating-point numbers rendered for a directive, with the sign, prefix and zero
// padding rules of Go's fmt.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/detail/format_directive.hpp"

namespace talvex::contracts::detail {

// Verbs d and v (decimal), b, o, O (0o prefix), x and X. Returns false, appending nothing, for any
// other verb. `magnitude` is the absolute value; `negative` gives the sign.
bool appendInteger(std::string& out, std::uint64_t magnitude, bool negative, char32_t verb, FormatDirective spec);

// Verbs f and F (precision 6 unless given), e and E (likewise), g and G (shortest form unless a
// precision is given) and v (as g). Returns false, appending nothing, for any other verb.
bool appendFloat(std::string& out, double value, char32_t verb, const FormatDirective& spec);

}  // namespace talvex::contracts::detail
