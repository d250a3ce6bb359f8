// The local UTC offset from the Microsoft C runtime. Its struct tm has no offset field, so the
// local calendar fields are converted back as if they were UTC: the difference is the offset.
#include "contracts/detail/local_offset.hpp"

#include <time.h>

namespace talvex::contracts::detail {

std::int32_t localUtcOffsetSeconds(std::int64_t unixSeconds) noexcept {
  const __time64_t t = unixSeconds;
  struct tm local {};
  // _localtime64_s applies the zone and its daylight-saving rule; it fails before 1970.
  if (_localtime64_s(&local, &t) != 0) return 0;
  const __time64_t asIfUtc = _mkgmtime64(&local);
  if (asIfUtc == -1) return 0;
  return static_cast<std::int32_t>(asIfUtc - t);
}

}  // namespace talvex::contracts::detail
