// Reading a number edit's text.
#include "uikit/number_text.hpp"

#include <limits>

#include "contracts/text.hpp"

namespace talvex::uikit {

// Blanks around the digits are dropped first, so " 42\n" reads as 42, while "4 2" gives none
// because the inner blank is not a digit.
std::optional<std::int64_t> NumberFromText(std::string_view text) {
  text = contracts::TrimChars(text, " \t\r\n");
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char c : text) {
    if (!contracts::IsASCIIDigit(c)) return std::nullopt;
    const int digit = c - '0';
    // Saturates instead of overflowing: once value*10+digit would pass kMax the value becomes kMax
    // and stays there, so "9223372036854775808" reads as kMax.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace talvex::uikit
