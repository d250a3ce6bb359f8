// The terminate handler, and the platform's fault filter behind InstallFaultHandlers.
#include "crash/fault_handlers.hpp"

#include <cstdlib>
#include <exception>

#include "crash/crash.hpp"
#include "crash/detail/fault_filter.hpp"
#include "crash/detail/site_scope.hpp"

namespace talvex::crash {

namespace {

// Called by std::terminate: an active exception is reported as itself, a bare terminate call as a
// fixed text, and the process aborts after either report.
[[noreturn]] void onTerminate() noexcept {
  const std::string_view site = detail::faultSite();
  if (std::exception_ptr failure = std::current_exception()) {
    Report(site, failure);
  } else {
    Report(site, "std::terminate called without an exception");
  }
  std::abort();
}

}  // namespace

void InstallFaultHandlers() {
  std::set_terminate(onTerminate);
  // On Linux builds this does nothing; on Windows it sets the unhandled-exception filter.
  detail::installFaultFilter();
}

}  // namespace talvex::crash
