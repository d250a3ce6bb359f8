// The portable file operations of the store.
#include "store/detail/file_io.hpp"

#include <system_error>

#include "contracts/format.hpp"
#include "contracts/utf8_path.hpp"

namespace talvex::store::detail {

using contracts::PathToUtf8;
using contracts::Utf8ToPath;

namespace {

// Message form "<operation> <path>: <system text>", with no error code attached.
contracts::Error fsError(std::string_view operation, std::string_view path, const std::error_code& ec) {
  return contracts::Error(contracts::Format("%s %s: %s", operation, path, ec.message()));
}

}  // namespace

// "a/b" with "../c" gives "a/c"; when `name` is absolute, std::filesystem's operator/ lets it
// replace `directory`.
std::string joinPath(std::string_view directory, std::string_view name) {
  return PathToUtf8((Utf8ToPath(directory) / Utf8ToPath(name)).lexically_normal());
}

std::string parentOf(std::string_view path) { return PathToUtf8(Utf8ToPath(path).parent_path()); }

// A non-zero error_code is the only failure signal.
contracts::Status createDirectories(std::string_view path) {
  if (const std::error_code ec = contracts::CreateDirectories(path)) {
    return fsError("mkdir", path, ec);
  }
  return {};
}

contracts::Status removeFile(std::string_view path) {
  std::error_code ec;
  // remove returns false without setting ec when nothing exists, so a missing file counts as
  // removed.
  if (!std::filesystem::remove(Utf8ToPath(path), ec) && ec) {
    return fsError("remove", path, ec);
  }
  return {};
}

std::optional<std::string> absolutePath(std::string_view path) {
  std::error_code ec;
  // Only resolves against the working folder; the path need not exist.
  std::filesystem::path absolute = std::filesystem::absolute(Utf8ToPath(path), ec);
  if (ec) {
    return std::nullopt;
  }
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();  // "C:\\data\\" and "/data/" name the folder itself
  }
  return PathToUtf8(absolute);
}

}  // namespace talvex::store::detail
