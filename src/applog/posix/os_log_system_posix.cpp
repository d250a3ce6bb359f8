// The POSIX half of OsLogSystem, for the linux builds that run the portable tests: the temporary
// folder. There is no Explorer here.
#include "applog/detail/os_log_system.hpp"

#include "applog/errors.hpp"

namespace talvex::applog::detail {

std::string OsLogSystem::TempDirectory() const {
  const std::string fromEnvironment = Environment("TMPDIR");
  return fromEnvironment.empty() ? std::string("/tmp") : fromEnvironment;
}

contracts::Status OsLogSystem::StartExplorer(ExplorerView, std::string_view) {
  return contracts::Error(std::string(kNoExplorer));
}

}  // namespace talvex::applog::detail
