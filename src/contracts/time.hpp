// Time: an absolute point in time together with the UTC offset it was observed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::contracts {

struct Time {
  std::int64_t unixNanos = 0;    // nanoseconds since 1970-01-01 00:00 UTC
  std::int32_t utcOffsetSeconds = 0;  // the zone the time is shown in: local for Now()

  friend bool operator==(const Time&, const Time&) = default;
};

// The current time in the local zone.
Time Now();
// The local zone's UTC offset at the given instant.
std::int32_t LocalUtcOffsetSeconds(std::int64_t unixNanos);
// RFC 3339 with fractional seconds: trailing zeros of the fraction dropped, no fraction when it is
// zero, "Z" for offset 0, else "+hh:mm" / "-hh:mm". Example: "2024-05-01T08:30:00.25+08:00".
std::string FormatRFC3339(const Time& time);
// Reads what FormatRFC3339 writes, with any fraction after '.' or ',' (digits past the ninth are
// dropped) and a "z" or "Z" zone; fails for instants outside Time's range (1677 to 2262).
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace talvex::contracts
