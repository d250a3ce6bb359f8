// The portable file operations of the store.
#include "store/detail/file_io.hpp"

#include <system_error>

#include "contracts/format.hpp"

namespace talvex::store::detail {

namespace {

contracts::Error fsError(std::string_view operation, std::string_view path, const std::error_code& ec) {
  return contracts::Error(contracts::Format("%s %s: %s", operation, path, ec.message()));
}

}  // namespace

std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string joinPath(std::string_view directory, std::string_view name) {
  return utf8Of((fsPath(directory) / fsPath(name)).lexically_normal());
}

std::string parentOf(std::string_view path) { return utf8Of(fsPath(path).parent_path()); }

contracts::Status createDirectories(std::string_view path) {
  if (path.empty()) {
    return {};  // the working folder
  }
  std::error_code ec;
  std::filesystem::create_directories(fsPath(path), ec);
  if (ec) {
    return fsError("mkdir", path, ec);
  }
  return {};
}

contracts::Status removeFile(std::string_view path) {
  std::error_code ec;
  if (!std::filesystem::remove(fsPath(path), ec) && ec) {
    return fsError("remove", path, ec);
  }
  return {};
}

std::optional<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(fsPath(path), ec);
  if (ec) {
    return std::nullopt;
  }
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();  // "C:\\data\\" and "/data/" name the folder itself
  }
  return utf8Of(absolute);
}

}  // namespace talvex::store::detail
