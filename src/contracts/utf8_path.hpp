// std::filesystem paths from and to the UTF-8 text TALVEX passes around.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace talvex::contracts {

// Through char8_t, so that Windows opens by the UTF-16 name and never through the ANSI code page.
inline std::filesystem::path Utf8ToPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Creates the folder and its parents; an existing folder is fine, and "" is the working folder.
inline std::error_code CreateDirectories(std::string_view utf8) {
  std::error_code error;
  if (utf8.empty()) return error;
  std::filesystem::create_directories(Utf8ToPath(utf8), error);
  return error;
}

}  // namespace talvex::contracts
