// Normal form of emulator number lists.
#include "core/detail/simulator_numbers.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "contracts/text.hpp"

namespace talvex::core::detail {
namespace {

// Pattern: [-,;\s]+ with RE2's \s ([\t\n\f\r ]).
bool isNumberSeparator(char c) noexcept { return c == '-' || c == ',' || c == ';' || contracts::IsRegexSpace(c); }

}  // namespace

std::string normalizeSimulatorNumbers(std::string_view text) {
  std::vector<std::string> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isNumberSeparator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isNumberSeparator(text[i])) ++i;
    std::string number = keepDigits(text.substr(start, i - start));
    if (number.empty() || number == "0") continue;
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) continue;
    numbers.push_back(std::move(number));
  }
  std::string joined;
  for (const std::string& number : numbers) {
    if (!joined.empty()) joined += '-';
    joined += number;
  }
  return joined;
}

std::string keepDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (contracts::IsASCIIDigit(c)) digits += c;
  }
  return digits;
}

}  // namespace talvex::core::detail
