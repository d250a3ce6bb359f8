// Detection latency from creation ticks.
#include "engine/detail/detection_latency.hpp"

#include <string>

#include <gtest/gtest.h>

namespace talvex::engine {
namespace {

constexpr std::int64_t kNow = 1'714'521'600'123'456'789;  // 2024-05-01 00:00:00.123456789 UTC

TEST(TicksFromUnixNanos, CountsFromTheYearOne) {
  // Ticks are 100 ns units counted from the year one. Unix time 0 is 621355968000000000 ticks, and
  // kNow / 100 = 17145216001234567 (dropping the last 89 ns); adding the two gives the second
  // value.
  EXPECT_EQ(ticksFromUnixNanos(0), 621'355'968'000'000'000);
  EXPECT_EQ(ticksFromUnixNanos(kNow), 638'501'184'001'234'567);
}

struct LatencyCase {
  const char* name;
  std::int64_t ticks;
  std::int64_t ms;
};

class DetectionLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(DetectionLatency, IsWholeMillisecondsSinceCreation) {
  // One ms is 10'000 ticks: 15'000'000 ticks back gives 1500, and 19'999 ticks (1.9999 ms)
  // truncates to 1. Zero, negative and future ticks all give 0.
  EXPECT_EQ(detectionLatency(GetParam().ticks, kNow), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, DetectionLatency,
    ::testing::Values(LatencyCase{"Zero", 0, 0},
                      LatencyCase{"Negative", -5, 0},
                      LatencyCase{"OneAndAHalfSeconds", ticksFromUnixNanos(kNow) - 15'000'000, 1500},
                      LatencyCase{"Truncated", ticksFromUnixNanos(kNow) - 19'999, 1},
                      LatencyCase{"Now", ticksFromUnixNanos(kNow), 0},
                      LatencyCase{"InTheFuture", ticksFromUnixNanos(kNow) + 10'000'000, 0}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::engine
