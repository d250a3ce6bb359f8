// TempFolder: a fresh folder under the system's temporary folder, removed with everything in it at
// the end of the test; and small file helpers on UTF-8 paths (never the ANSI code page).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace talvex::test {

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempFolder {
 public:
  explicit TempFolder(std::string_view purpose = "test") {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("talvex-" + std::string(purpose) + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  // The folder, or a path inside it, as UTF-8 text with the platform's separators.
  std::string Text() const { return Utf8Of(path_); }
  std::string File(std::string_view relative) const {
    std::filesystem::path file = path_ / PathOf(relative);
    return Utf8Of(file.make_preferred());
  }

 private:
  std::filesystem::path path_;
};

inline bool Exists(std::string_view path) { return std::filesystem::exists(PathOf(path)); }

inline std::string ReadFile(std::string_view path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(std::string_view path, std::string_view content) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace talvex::test
