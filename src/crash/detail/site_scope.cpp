// The per-thread label of the running task.
#include "crash/detail/site_scope.hpp"

#include "crash/sites.hpp"

namespace talvex::crash::detail {

namespace {

// Constant-initialised and trivially destroyed: no per-thread constructor runs.
thread_local std::string_view tCurrentSite;

}  // namespace

SiteScope::SiteScope(std::string_view site) noexcept : previous_(tCurrentSite) { tCurrentSite = site; }

SiteScope::~SiteScope() { tCurrentSite = previous_; }

std::string_view currentSite() noexcept { return tCurrentSite; }

std::string_view faultSite() noexcept { return tCurrentSite.empty() ? kSiteUnguarded : tCurrentSite; }

}  // namespace talvex::crash::detail
