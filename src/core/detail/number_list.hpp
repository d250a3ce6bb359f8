// The split shared by everything that reads a node's emulator number list.
#pragma once

#include <cstddef>
#include <string_view>

#include "contracts/text.hpp"

namespace talvex::core::detail {

// Pattern: [-,;\s]+ with RE2's \s ([\t\n\f\r ]).
inline bool isNumberListSeparator(char c) noexcept {
  return c == '-' || c == ',' || c == ';' || contracts::IsRegexSpace(c);
}

// Calls `visit` with each non-empty part of `list` between runs of separators, in order, until it
// returns false.
template <class Visit>
void forEachNumberListPart(std::string_view list, Visit&& visit) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && isNumberListSeparator(list[i])) ++i;
    const std::size_t begin = i;
    while (i < list.size() && !isNumberListSeparator(list[i])) ++i;
    if (i == begin) continue;
    if (!visit(list.substr(begin, i - begin))) return;
  }
}

}  // namespace talvex::core::detail
