// Dropped-path cleaning.
#include "core/detail/dropped_path.hpp"

#include <algorithm>

#include "contracts/text.hpp"

namespace talvex::core::detail {

std::string cleanDroppedPath(std::string_view path) {
  // Spaces are trimmed first, then any leading or trailing quote characters.
  std::string_view text = contracts::TrimChars(contracts::TrimSpace(path), "\"'");
  constexpr std::string_view kFileScheme = "file://";
  if (text.size() <= kFileScheme.size() || !contracts::HasPrefixFoldASCII(text, kFileScheme)) {
    // It is trimmed again for spaces that sat inside the quotes.
    return std::string(contracts::TrimSpace(text));
  }
  text.remove_prefix(kFileScheme.size());
  std::string cleaned;
  if (text.front() == '/') {
    text.remove_prefix(1);  // file:///C:/x → C:/x
  } else {
    cleaned = "\\\\";  // file://host/share → \\host\share
  }
  cleaned.append(text);
  std::replace(cleaned.begin(), cleaned.end(), '/', '\\');
  return std::string(contracts::TrimSpace(cleaned));
}

}  // namespace talvex::core::detail
