// OsLogSystem: the LogSystem of the running machine.
#pragma once

#include "applog/log_system.hpp"

namespace talvex::applog::detail {

// The portable calls live in detail/os_log_system.cpp; the temporary folder and the start of
// Explorer in win/os_log_system_win.cpp or posix/os_log_system_posix.cpp.
class OsLogSystem final : public LogSystem {
 public:
  std::string Environment(std::string_view name) const override;
  std::string TempDirectory() const override;
  std::optional<std::int64_t> ModifiedAt(std::string_view path) const override;

  bool CreateDirectories(std::string_view path) override;
  bool AppendFile(std::string_view path, std::string_view bytes) override;
  std::optional<std::string> ReadFile(std::string_view path) override;
  bool RewriteFile(std::string_view path, std::string_view bytes) override;
  bool RemoveFile(std::string_view path) override;
  void WriteStandardError(std::string_view text) override;
  contracts::Status StartExplorer(ExplorerView view, std::string_view path) override;
};

}  // namespace talvex::applog::detail
