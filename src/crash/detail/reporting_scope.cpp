// The per-thread "writing a crash entry" mark.
#include "crash/detail/reporting_scope.hpp"

namespace talvex::crash::detail {

namespace {

thread_local bool tReporting = false;

}  // namespace

ReportingScope::ReportingScope() noexcept : previous_(tReporting) { tReporting = true; }

ReportingScope::~ReportingScope() { tReporting = previous_; }

bool reportingOnThisThread() noexcept { return tReporting; }

}  // namespace talvex::crash::detail
