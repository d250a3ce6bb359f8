// The portable half of OsLogSystem: whole-file reads and rewrites, folders, removal, standard error.
#include "applog/detail/os_log_system.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "contracts/utf8_path.hpp"

namespace talvex::applog::detail {

bool OsLogSystem::CreateDirectories(std::string_view path) { return !contracts::CreateDirectories(path); }

std::optional<std::string> OsLogSystem::ReadFile(std::string_view path) {
  std::ifstream in(contracts::Utf8ToPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

bool OsLogSystem::RewriteFile(std::string_view path, std::string_view bytes) {
  std::ofstream out(contracts::Utf8ToPath(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

bool OsLogSystem::RemoveFile(std::string_view path) {
  std::error_code error;
  return std::filesystem::remove(contracts::Utf8ToPath(path), error) && !error;
}

void OsLogSystem::WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace talvex::applog::detail
