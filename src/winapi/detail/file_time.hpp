// Conversion of Windows file times into the creation ticks of a process identity.
#pragma once

#include <cstdint>

namespace talvex::winapi::detail {

// 100-ns units from 0001-01-01 00:00 UTC to 1601-01-01 00:00 UTC, where file times start.
inline constexpr std::int64_t kFileTimeEpochTicks = 504'911'232'000'000'000;

// A file time (100-ns units since 1601-01-01 UTC) as 100-ns ticks since 0001-01-01 UTC; 0, the
// "unknown" of a process identity, for a time too late to be counted in 64 signed bits.
std::int64_t utcTicksFromFileTime(std::uint64_t fileTime) noexcept;

}  // namespace talvex::winapi::detail
