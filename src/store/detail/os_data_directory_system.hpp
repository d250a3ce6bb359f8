// OsDataDirectorySystem: the data-folder facts and effects of the running system.
#pragma once

#include "store/paths.hpp"

namespace talvex::store::detail {

// The facts come from the platform (win/os_data_directory_system_win.cpp,
// posix/os_data_directory_system_posix.cpp); the environment and the effects from platform's
// environment and file operations (detail/os_data_directory_system.cpp).
class OsDataDirectorySystem final : public DataDirectorySystem {
 public:
  std::string Environment(std::string_view name) const override;
  std::string LocalAppDataFolder() const override;
  std::string ExecutablePath() const override;
  std::string WorkingDirectory() const override;
  std::optional<std::string> AbsolutePath(std::string_view path) const override;

  bool CreateDirectories(std::string_view path) override;
  bool WriteFile(std::string_view path, std::string_view bytes) override;
  bool RemoveFile(std::string_view path) override;
};

}  // namespace talvex::store::detail
