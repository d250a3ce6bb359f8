// The crash reporter's public operations.
#include "crash/crash.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "contracts/error.hpp"
#include "contracts/time.hpp"
#include "crash/detail/prune_entries.hpp"
#include "crash/detail/reporter_state.hpp"
#include "crash/detail/site_scope.hpp"
#include "crash/detail/stack_trace.hpp"
#include "crash/detail/write_entry.hpp"

namespace talvex::crash {

namespace {

constexpr std::string_view kOverrideVariable = "TALVEX_CRASH_LOG";
constexpr std::string_view kProgramDataVariable = "ProgramData";
constexpr std::string_view kFolderName = "TALVEX";
constexpr std::string_view kFileName = "crash.log";
constexpr std::string_view kTempFileName = "TALVEX-crash.log";
constexpr std::string_view kTraceFiles[] = {"talvex-gw-trace.txt", "talvex-ui-trace.txt"};

// The name of the type being handled, readable: "int", "talvex::x::Oops".
std::string currentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "?";
  int status = 0;
  char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  if (readable == nullptr) return type->name();
  std::string name(readable);
  std::free(readable);
  return name;
}

bool olderThan(const applog::LogSystem& system, std::string_view path, std::int64_t cutoff) {
  const std::optional<std::int64_t> modified = system.ModifiedAt(path);
  return modified && *modified < cutoff;
}

void pruneLog(applog::LogSystem& system, std::int64_t cutoff) {
  const std::string path = ChooseLogPath(system);
  std::lock_guard<std::mutex> hold(detail::crashLogLock());
  const std::optional<std::string> content = system.ReadFile(path);
  if (!content || content->empty()) return;
  detail::PruneOutcome outcome = detail::pruneEntries(*content, cutoff);
  switch (outcome.verdict) {
    case detail::PruneVerdict::kNoEntries:
      if (olderThan(system, path, cutoff)) system.RemoveFile(path);
      return;
    case detail::PruneVerdict::kUnchanged:
      return;
    case detail::PruneVerdict::kChanged:
      if (outcome.kept.empty()) {
        system.RemoveFile(path);
      } else {
        system.RewriteFile(path, outcome.kept);
      }
      return;
  }
}

void pruneTraceFiles(applog::LogSystem& system, std::int64_t cutoff) {
  const std::string temp = system.TempDirectory();
  if (temp.empty()) return;
  for (std::string_view name : kTraceFiles) {
    const std::string path = applog::JoinPath(temp, name);
    if (olderThan(system, path, cutoff)) system.RemoveFile(path);
  }
}

}  // namespace

void UpdateCounts(std::int64_t processes, std::int64_t nodes, std::int64_t allocations) noexcept {
  detail::storeCounts({processes, nodes, allocations});
}

void SetExtra(std::string_view text) noexcept {
  try {
    detail::storeExtra(text);
  } catch (...) {
    // Out of memory: later entries keep the previous context text.
  }
}

std::string ChooseLogPath(const applog::LogSystem& system) {
  std::string custom = system.Environment(kOverrideVariable);
  if (!custom.empty()) return custom;
  const std::string programData = system.Environment(kProgramDataVariable);
  if (programData.empty()) return applog::JoinPath(system.TempDirectory(), kTempFileName);
  return applog::JoinPath(applog::JoinPath(programData, kFolderName), kFileName);
}

std::string LogPath() { return ChooseLogPath(applog::RunningSystem()); }

std::string DescribeFailure(std::exception_ptr failure) {
  if (!failure) return "(no exception)";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const contracts::Error& e) {
    return e.message();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : "";
  } catch (...) {
    return "exception of type " + currentExceptionTypeName();
  }
}

void Report(applog::LogSystem& system, std::string_view site, std::string_view failure) noexcept {
  try {
    const std::string stack = detail::limitStack(detail::captureStack(1));
    detail::writeEntry(system, site, failure, stack);
  } catch (...) {
    // Out of memory while capturing the stack: nothing more can be done, and the caller goes on.
  }
}

void Report(std::string_view site, std::string_view failure) noexcept {
  Report(applog::RunningSystem(), site, failure);
}

void Report(std::string_view site, std::exception_ptr failure) noexcept {
  try {
    Report(site, DescribeFailure(failure));
  } catch (...) {
    // Out of memory while describing the failure: as above.
  }
}

void Guard(std::string_view site, void (*run)(void*), void* task) {
  detail::SiteScope scope(site);
  try {
    run(task);
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled POSIX thread must finish unwinding, or the C library aborts
  } catch (...) {
    Report(site, std::current_exception());
  }
}

void PruneStale(applog::LogSystem& system, std::chrono::nanoseconds age) noexcept {
  try {
    const std::int64_t cutoff = contracts::Now().unixNanos - age.count();
    pruneLog(system, cutoff);
    pruneTraceFiles(system, cutoff);
  } catch (...) {
    // Out of memory: the files stay as they were.
  }
}

void PruneStale(std::chrono::nanoseconds age) noexcept { PruneStale(applog::RunningSystem(), age); }

}  // namespace talvex::crash
