// Path text helpers of the logs and the running system.
#include "applog/log_system.hpp"

#include "applog/detail/fs_path.hpp"
#include "applog/detail/os_log_system.hpp"

namespace talvex::applog {

using detail::fsPath;
using detail::utf8Of;

LogSystem& RunningSystem() {
  static detail::OsLogSystem system;
  return system;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  return utf8Of(fsPath(directory) / fsPath(name));
}

std::string ParentPath(std::string_view path) { return utf8Of(fsPath(path).parent_path()); }

}  // namespace talvex::applog
