// The application log's path, appends, pruning and the opening in Explorer.
#include "applog/applog.hpp"

#include <mutex>

#include "applog/detail/prune_lines.hpp"
#include "applog/errors.hpp"
#include "applog/log_time.hpp"
#include "applog/prune_file.hpp"
#include "contracts/time.hpp"

namespace talvex::applog {

namespace {

constexpr std::string_view kFileName = "talvex.log";
constexpr std::string_view kAppCategory = "app";

// Held from reading the file to writing it back when pruning, so an append made meanwhile is not lost.
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}

std::string lineOf(std::string_view category, std::string_view text) {
  std::string line = FormatLineTime(contracts::Now());
  line.append(" [").append(category).append("] ").append(text).append("\r\n");
  return line;
}

}  // namespace

std::string ChoosePath(const LogSystem& system) { return ProgramLogPath(system, kFileName); }

std::string Path() { return ChoosePath(RunningSystem()); }

void Write(LogSystem& system, std::string_view category, std::string_view text) noexcept {
  try {
    const std::string path = ChoosePath(system);
    const std::string line = lineOf(category, text);
    std::lock_guard<std::mutex> hold(logLock());
    system.CreateDirectories(ParentPath(path));
    system.AppendFile(path, line);
  } catch (...) {
    // Out of memory: the line is lost, the caller goes on.
  }
}

void Write(std::string_view category, std::string_view text) noexcept { Write(RunningSystem(), category, text); }

void Startup(std::string_view version) noexcept { Logf(kAppCategory, kStartupFormat, version); }

void PruneStale(LogSystem& system, std::chrono::nanoseconds age) noexcept {
  try {
    const std::int64_t cutoff = contracts::Now().unixNanos - age.count();
    PruneFile(system, ChoosePath(system), logLock(),
              [cutoff](const std::string& content) { return detail::pruneLines(content, cutoff); });
  } catch (...) {
    // Out of memory: the file stays as it was.
  }
}

void PruneStale(std::chrono::nanoseconds age) noexcept { PruneStale(RunningSystem(), age); }

contracts::Status OpenLogs(LogSystem& system) {
  const std::string path = ChoosePath(system);
  if (!system.ModifiedAt(path)) Write(system, kAppCategory, kCreatedByOpenLogsNote);
  if (system.StartExplorer(ExplorerView::kSelectFile, path).ok()) return {};
  return system.StartExplorer(ExplorerView::kOpenFolder, ParentPath(path));
}

contracts::Status OpenLogs() { return OpenLogs(RunningSystem()); }

}  // namespace talvex::applog
