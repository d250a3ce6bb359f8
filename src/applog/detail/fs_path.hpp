// std::filesystem paths from and to the UTF-8 text the logs pass around.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace talvex::applog::detail {

// Through char8_t, so that Windows opens by the UTF-16 name and never through the ANSI code page.
inline std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace talvex::applog::detail
