// Writing a built crash entry.
#include "crash/detail/write_entry.hpp"

#include "contracts/format.hpp"
#include "contracts/time.hpp"
#include "crash/crash.hpp"
#include "crash/detail/build_info.hpp"
#include "crash/detail/entry.hpp"
#include "crash/detail/reporter_state.hpp"
#include "crash/detail/reporting_scope.hpp"
#include "crash/errors.hpp"

namespace talvex::crash::detail {

namespace {

// The crash log's path, or the temporary folder's fallback when the log's folder cannot be made.
std::string targetPath(applog::LogSystem& system) {
  std::string path = ChooseLogPath(system);
  if (system.CreateDirectories(applog::ParentPath(path))) return path;
  const std::string temp = system.TempDirectory();
  if (temp.empty()) return path;
  return applog::TempLogPath(temp, kLogFileName);
}

}  // namespace

void writeEntry(applog::LogSystem& system, std::string_view site, std::string_view failure,
                std::string_view stack) noexcept {
  ReportingScope reporting;
  try {
    const std::string path = targetPath(system);
    const Counts counts = loadCounts();
    const std::string extra = loadExtra();
    const std::string entry = buildEntry(
        {contracts::Now(), site, buildText(), counts.processes, counts.nodes, counts.allocations, extra, failure, stack});
    bool written = false;
    {
      std::lock_guard<std::mutex> hold(crashLogLock());
      written = system.AppendFile(path, entry);
    }
    if (!written) {
      // The stack already in hand is the one a second capture would give: the same thread, the same
      // place.
      std::string text = contracts::Format(kUnwrittenFormat, site, failure);
      text.append(stack).append("\n");
      system.WriteStandardError(text);
      return;
    }
    system.WriteStandardError(contracts::Format(kWrittenFormat, path));
  } catch (...) {
    // Out of memory or worse while reporting: nothing more can be done, and the caller goes on.
  }
}

}  // namespace talvex::crash::detail
