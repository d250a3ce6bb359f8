// The POSIX half of OsLogSystem, for the linux builds that run the portable tests: environment,
// temporary folder, modification times and O_APPEND writes. There is no Explorer here.
#include "applog/detail/os_log_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "applog/errors.hpp"

namespace talvex::applog::detail {

std::string OsLogSystem::Environment(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string OsLogSystem::TempDirectory() const {
  const std::string fromEnvironment = Environment("TMPDIR");
  return fromEnvironment.empty() ? std::string("/tmp") : fromEnvironment;
}

std::optional<std::int64_t> OsLogSystem::ModifiedAt(std::string_view path) const {
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool OsLogSystem::AppendFile(std::string_view path, std::string_view bytes) {
  // O_APPEND puts each write at the end of the file in one step, whoever else appends meanwhile.
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

contracts::Status OsLogSystem::StartExplorer(ExplorerView, std::string_view) {
  return contracts::Error(std::string(kNoExplorer));
}

}  // namespace talvex::applog::detail
