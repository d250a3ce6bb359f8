// The crash reporter's public operations.
#include "crash/crash.hpp"

#include <cxxabi.h>

#include <mutex>
#include <optional>
#include <utility>

#include "applog/prune_file.hpp"
#include "contracts/error.hpp"
#include "contracts/time.hpp"
#include "crash/detail/demangle.hpp"
#include "crash/detail/prune_entries.hpp"
#include "crash/detail/reporter_state.hpp"
#include "crash/detail/site_scope.hpp"
#include "crash/detail/stack_trace.hpp"
#include "crash/detail/write_entry.hpp"

namespace talvex::crash {

namespace {

constexpr std::string_view kOverrideVariable = "TALVEX_CRASH_LOG";
constexpr std::string_view kTraceFiles[] = {"talvex-gw-trace.txt", "talvex-ui-trace.txt"};

// The name of the type being handled, readable: "int", "talvex::x::Oops".
std::string currentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "?";
  return detail::demangle(type->name()).value_or(type->name());
}

bool olderThan(const applog::LogSystem& system, std::string_view path, std::int64_t cutoff) {
  const std::optional<std::int64_t> modified = system.ModifiedAt(path);
  return modified && *modified < cutoff;
}

void pruneLog(applog::LogSystem& system, std::int64_t cutoff) {
  const std::string path = ChooseLogPath(system);
  const auto rule = [&](const std::string& content) -> std::optional<std::string> {
    detail::PruneOutcome outcome = detail::pruneEntries(content, cutoff);
    switch (outcome.verdict) {
      case detail::PruneVerdict::kNoEntries:
        // A file without entries goes only once it is itself old.
        if (olderThan(system, path, cutoff)) return std::string();
        return std::nullopt;
      case detail::PruneVerdict::kUnchanged:
        return std::nullopt;
      case detail::PruneVerdict::kChanged:
        return std::move(outcome.kept);
    }
    return std::nullopt;
  };
  applog::PruneFile(system, path, detail::crashLogLock(), rule);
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
  return applog::ProgramLogPath(system, detail::kLogFileName);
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
