// The portable half of OsLogSystem: the environment, modification times, folders, whole-file reads,
// rewrites and appends, removal (all through the platform's file operations) and standard error.
#include "applog/detail/os_log_system.hpp"

#include <cstdio>

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace talvex::applog::detail {

std::string OsLogSystem::Environment(std::string_view name) const { return platform::EnvironmentVariable(name); }

std::optional<std::int64_t> OsLogSystem::ModifiedAt(std::string_view path) const {
  return platform::ModifiedAt(path);
}

bool OsLogSystem::CreateDirectories(std::string_view path) { return platform::CreateDirectories(path).ok(); }

bool OsLogSystem::AppendFile(std::string_view path, std::string_view bytes) {
  return platform::AppendFile(path, bytes).ok();
}

std::optional<std::string> OsLogSystem::ReadFile(std::string_view path) {
  contracts::Result<std::string> content = platform::ReadFile(path);
  if (!content) return std::nullopt;
  return std::move(*content);
}

bool OsLogSystem::RewriteFile(std::string_view path, std::string_view bytes) {
  // Shared: another process may append to the same log while it is pruned.
  return platform::WriteFile(path, bytes, {.sharing = platform::Sharing::kShared}).ok();
}

bool OsLogSystem::RemoveFile(std::string_view path) { return platform::RemoveFile(path).ok(); }

void OsLogSystem::WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace talvex::applog::detail
