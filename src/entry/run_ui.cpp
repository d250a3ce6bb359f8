#include "entry/run_ui.hpp"

#include <exception>
#include <string>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "entry/errors.hpp"
#include "entry/standard_error.hpp"

namespace talvex::entry {

namespace {

// Until the window program is part of the tree: no window, a clean end.
int windowProgramNotBuilt() { return 0; }

}  // namespace

int runUI() { return runUI(windowProgramNotBuilt, WriteStandardError); }

int runUI(const std::function<int()>& windowProgram, const std::function<void(std::string_view)>& standardError) {
  try {
    return windowProgram();
  } catch (...) {
    // The window program's own clean-ups have run while this unwound; what is left is the report.
    crash::Report(crash::kSiteMainUi, std::current_exception());
    standardError(contracts::Format(kWindowFailureFormat, crash::LogPath()));
    return kExitWindowFailure;
  }
}

}  // namespace talvex::entry
