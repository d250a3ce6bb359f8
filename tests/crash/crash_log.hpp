// Helpers that read crash logs in the crash reporter's tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::crash::testing {

inline constexpr std::string_view kHeader = "==== TALVEX 崩溃 ";

// The entries of a crash log: each starts with the header at a line start.
inline std::size_t EntryCount(std::string_view log) {
  std::size_t count = 0;
  for (std::size_t at = log.find(kHeader); at != std::string_view::npos; at = log.find(kHeader, at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

inline std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      break;
    }
    lines.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace talvex::crash::testing
