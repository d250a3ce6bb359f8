// The driver self-check's entry point and its report file.
#include "drvcheck/drvcheck.hpp"

#include <string>

#include "drvcheck/detail/check.hpp"
#include "drvcheck/detail/file_report.hpp"
#include "drvcheck/detail/system.hpp"
#include "drvcheck/errors.hpp"
#include "platform/environment.hpp"

namespace talvex::drvcheck {

platform::GuardedPath ReportPath() {
  return {.trusted = platform::EnvironmentVariable("ProgramData"),
          .below = std::string(kReportFolder) + "/" + std::string(kReportFile)};
}

int Run(const platform::GuardedPath& reportPath, std::string_view mode) {
  detail::FileReport report(reportPath);
  const detail::System system = detail::systemChecks();
  detail::Outcome outcome = detail::check(system.facts, system.load, report, mode);
  // Never unloaded: the driver may go on calling the handler table until the process ends, and
  // the process ends right after this mode.
  (void)outcome.driver.release();
  return outcome.exitCode;
}

std::string_view boolText(bool passed) { return passed ? kPass : kFail; }

void writeReport(platform::ReportFile* report, std::string_view text) {
  if (report != nullptr) {
    (void)report->Append(text);
  }
}

}  // namespace talvex::drvcheck
