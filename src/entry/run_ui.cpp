#include "entry/run_ui.hpp"

#include <exception>
#include <string>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "entry/errors.hpp"
#include "entry/standard_error.hpp"
#include "entry/window_program.hpp"

namespace talvex::entry {

int runUI() { return runUI(WindowProgram, WriteStandardError); }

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
