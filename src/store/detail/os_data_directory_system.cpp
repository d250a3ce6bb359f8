// The portable half of OsDataDirectorySystem: the environment and its effects.
#include "store/detail/os_data_directory_system.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace talvex::store::detail {

std::string OsDataDirectorySystem::Environment(std::string_view name) const {
  return platform::EnvironmentVariable(name);
}

std::optional<std::string> OsDataDirectorySystem::AbsolutePath(std::string_view path) const {
  return platform::AbsolutePath(path);
}

bool OsDataDirectorySystem::CreateDirectories(std::string_view path) {
  return platform::CreateDirectories(path).ok();
}

// Owner-only, as every file the store writes.
bool OsDataDirectorySystem::WriteFile(std::string_view path, std::string_view bytes) {
  return platform::WriteFile(path, bytes, {.access = platform::Access::kOwnerOnly}).ok();
}

bool OsDataDirectorySystem::RemoveFile(std::string_view path) { return platform::RemoveFile(path).ok(); }

}  // namespace talvex::store::detail
