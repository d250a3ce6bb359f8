// Detection latency from creation ticks.
#include "engine/detail/detection_latency.hpp"

namespace talvex::engine {

std::int64_t detectionLatency(std::int64_t creationTicks, std::int64_t nowUnixNanos) {
  if (creationTicks <= 0) return 0;
  const std::int64_t ms = (ticksFromUnixNanos(nowUnixNanos) - creationTicks) / 10'000;
  return ms < 0 ? 0 : ms;
}

}  // namespace talvex::engine
