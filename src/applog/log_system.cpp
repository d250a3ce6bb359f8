// Path text helpers of the logs and the running system.
#include "applog/log_system.hpp"

#include "applog/detail/os_log_system.hpp"
#include "contracts/utf8_path.hpp"

namespace talvex::applog {

namespace {

constexpr std::string_view kProgramDataVariable = "ProgramData";
constexpr std::string_view kFolderName = "TALVEX";
constexpr std::string_view kTempPrefix = "TALVEX-";

}  // namespace

using contracts::PathToUtf8;
using contracts::Utf8ToPath;

// A function-local static is built on the first call, with its initialisation serialised across
// threads, and lives until the process exits.
LogSystem& RunningSystem() {
  static detail::OsLogSystem system;
  return system;
}

// An empty directory gives `name` as it stands, without the path round trip.
std::string JoinPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  return PathToUtf8(Utf8ToPath(directory) / Utf8ToPath(name));
}

std::string ParentPath(std::string_view path) { return PathToUtf8(Utf8ToPath(path).parent_path()); }

std::string TempLogPath(std::string_view temp, std::string_view file) {
  std::string name(kTempPrefix);
  name.append(file);
  return JoinPath(temp, name);
}

std::string ProgramLogPath(const LogSystem& system, std::string_view file) {
  const std::string programData = system.Environment(kProgramDataVariable);
  // For example, ProgramData "C:\ProgramData" and file "talvex.log" give
  // "C:\ProgramData\TALVEX\talvex.log". With ProgramData unset and TMPDIR unset on POSIX, the
  // result is "/tmp/TALVEX-talvex.log".
  if (programData.empty()) return TempLogPath(system.TempDirectory(), file);
  return JoinPath(JoinPath(programData, kFolderName), file);
}

}  // namespace talvex::applog
