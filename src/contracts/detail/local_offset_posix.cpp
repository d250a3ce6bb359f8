// The local UTC offset from the POSIX C library: localtime_r and the tm_gmtoff it fills.
#include "contracts/detail/local_offset.hpp"

#include <ctime>

#include <time.h>

namespace talvex::contracts::detail {

std::int32_t localUtcOffsetSeconds(std::int64_t unixSeconds) noexcept {
  // localtime_r need not read TZ by itself; tzset once makes sure the zone is loaded.
  static const bool zoneLoaded = (tzset(), true);
  (void)zoneLoaded;
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace talvex::contracts::detail
