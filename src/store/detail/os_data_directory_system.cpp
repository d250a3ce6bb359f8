// The portable half of OsDataDirectorySystem: its effects.
#include "store/detail/os_data_directory_system.hpp"

#include "store/detail/file_io.hpp"

namespace talvex::store::detail {

std::optional<std::string> OsDataDirectorySystem::AbsolutePath(std::string_view path) const {
  return absolutePath(path);
}

bool OsDataDirectorySystem::CreateDirectories(std::string_view path) { return createDirectories(path).ok(); }

bool OsDataDirectorySystem::WriteFile(std::string_view path, std::string_view bytes) {
  return writeWholeFile(path, bytes, Durability::kCached).ok();
}

bool OsDataDirectorySystem::RemoveFile(std::string_view path) { return removeFile(path).ok(); }

}  // namespace talvex::store::detail
