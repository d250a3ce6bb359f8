/*
 * Decides whether each trace is on, from an environment variable or a shared marker in the
 * temporary folder. Both go through the TraceEnvironment seam's callbacks, and nothing is cached.
 */
#include "ui/paintprobe/trace_switches.hpp"

#include <filesystem>
#include <system_error>

namespace talvex::ui {

namespace {

bool markerExists(const TraceEnvironment& environment) {
  // A missing callback or an empty folder means no marker, so only the variable can turn the trace
  // on.
  if (!environment.temporaryFolder) return false;
  const std::string folder = environment.temporaryFolder();
  if (folder.empty()) return false;
  // The folder's bytes are re-read as char8_t, so the path treats them as UTF-8 and not in the
  // narrow code page.
  const std::filesystem::path marker =
      std::filesystem::path(std::u8string(folder.begin(), folder.end())) / std::string(kTraceMarkerName);
  // Errors are swallowed, so a check that fails reads as no marker instead of throwing.
  std::error_code ignored;
  return std::filesystem::exists(marker, ignored);
}

bool enabledBy(const TraceEnvironment& environment, std::string_view variable) {
  // Exactly "1": "true" or "11" leave the trace off, so a stray value cannot start it.
  if (environment.variable && environment.variable(variable) == "1") return true;
  // The marker name is the same for both traces, so its presence turns on both.
  return markerExists(environment);
}

}  // namespace

bool paintProbeEnabled(const TraceEnvironment& environment) { return enabledBy(environment, kPaintTraceVariable); }

bool switchTraceEnabled(const TraceEnvironment& environment) { return enabledBy(environment, kSwitchTraceVariable); }

}  // namespace talvex::ui
