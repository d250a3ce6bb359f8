// SiteScope: the label of the guarded task running on this thread, for faults that no handler of the
// task can stop.
#pragma once

#include <string_view>

namespace talvex::crash::detail {

// Marks the calling thread as running the task `site` until destroyed; scopes nest.
class SiteScope {
 public:
  explicit SiteScope(std::string_view site) noexcept;
  SiteScope(const SiteScope&) = delete;
  SiteScope& operator=(const SiteScope&) = delete;
  ~SiteScope();

 private:
  std::string_view previous_;
};

// The innermost guarded task's label on this thread; "" outside every task.
std::string_view currentSite() noexcept;
// The site a fault on this thread is reported under: currentSite(), or kSiteUnguarded outside every task.
std::string_view faultSite() noexcept;

}  // namespace talvex::crash::detail
