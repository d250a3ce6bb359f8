// How long a process ran before the engine decided about it.
#pragma once

#include <cstdint>

namespace talvex::engine {

// 100-ns ticks from 0001-01-01 00:00 UTC to the Unix epoch.
inline constexpr std::int64_t kTicksAtUnixEpoch = 621'355'968'000'000'000;

// The Unix time `unixNanos` on the scale of creation ticks (100-ns ticks since 0001-01-01 UTC).
constexpr std::int64_t ticksFromUnixNanos(std::int64_t unixNanos) { return unixNanos / 100 + kTicksAtUnixEpoch; }

// Whole milliseconds from `creationTicks` to `nowUnixNanos`, truncated; 0 for unknown creation
// ticks (0 or less) and for a creation time after now.
std::int64_t detectionLatency(std::int64_t creationTicks, std::int64_t nowUnixNanos);

}  // namespace talvex::engine
