// The data-folder facts on POSIX systems.
#include "store/detail/os_data_directory_system.hpp"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace talvex::store::detail {

// No known-folder list here: without LOCALAPPDATA the portable folder is used.
std::string OsDataDirectorySystem::LocalAppDataFolder() const { return {}; }

std::string OsDataDirectorySystem::ExecutablePath() const {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    return {};
  }
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string OsDataDirectorySystem::WorkingDirectory() const {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    return {};
  }
  return std::string(buffer.data());
}

}  // namespace talvex::store::detail
