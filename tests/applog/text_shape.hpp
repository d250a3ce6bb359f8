// MatchesShape: a text against a shape in which 'D' stands for one ASCII digit and every other
// character for itself.
#pragma once

#include <string_view>

namespace talvex::applog::testing {

inline bool MatchesShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'D' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

inline constexpr std::string_view kLineTimeShape = "DDDD-DD-DD DD:DD:DD.DDD";

}  // namespace talvex::applog::testing
