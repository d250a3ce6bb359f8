// Normal form of emulator number lists.
#include "core/detail/simulator_numbers.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "contracts/text.hpp"
#include "core/detail/number_list.hpp"

namespace talvex::core::detail {

std::string normalizeSimulatorNumbers(std::string_view text) {
  std::vector<std::string> numbers;
  forEachNumberListPart(text, [&numbers](std::string_view part) {
    std::string number = keepDigits(part);
    // Only an exact "0" is dropped, so "00" survives; keepDigits turns "a1b2" into "12" before
    // this test.
    if (number.empty() || number == "0") return true;
    // A linear search keeps the first occurrence in place, e.g. " 3,1;3 x0 " gives parts 3, 1, 3,
    // 0 and then "3-1".
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) return true;
    numbers.push_back(std::move(number));
    return true;
  });
  std::string joined;
  for (const std::string& number : numbers) {
    if (!joined.empty()) joined += '-';
    joined += number;
  }
  return joined;
}

// Any non-digit byte is skipped, including the bytes of multi-byte UTF-8 characters.
std::string keepDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (contracts::IsASCIIDigit(c)) digits += c;
  }
  return digits;
}

}  // namespace talvex::core::detail
