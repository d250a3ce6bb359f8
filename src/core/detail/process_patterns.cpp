// Hand matchers for the process rules' patterns.
#include "core/detail/process_patterns.hpp"

#include "contracts/text.hpp"
#include "core/detail/number_list.hpp"

namespace talvex::core::detail {
namespace {

std::size_t digitRunLength(std::string_view text, std::size_t from) noexcept {
  std::size_t end = from;
  while (end < text.size() && contracts::IsASCIIDigit(text[end])) ++end;
  return end - from;
}

}  // namespace

std::string_view firstDigitRun(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (contracts::IsASCIIDigit(text[i])) return text.substr(i, digitRunLength(text, i));
  }
  return {};
}

std::string_view mumuInstanceOption(std::string_view text) noexcept {
  for (std::size_t at = text.find("-v"); at != std::string_view::npos; at = text.find("-v", at + 1)) {
    std::size_t digits = at + 2;
    while (digits < text.size() && contracts::IsRegexSpace(text[digits])) ++digits;
    // \s* is greedy and a blank is no digit, so backing off cannot help: the match at `at` needs
    // a digit right after the blanks.
    std::size_t length = digitRunLength(text, digits);
    if (length > 0) return text.substr(digits, length);
  }
  return {};
}

bool numberListContains(std::string_view list, std::string_view number) noexcept {
  if (number.empty()) return false;
  bool found = false;
  forEachNumberListPart(list, [&](std::string_view part) {
    found = part == number;
    return !found;
  });
  return found;
}

}  // namespace talvex::core::detail
