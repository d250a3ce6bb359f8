/*
 * Checks utcTicksFromFileTime, which turns a file time, counted in 100-ns ticks from 1601, into
 * ticks counted from year one. The first row shows that it adds 504,911,232,000,000,000. It
 * returns 0, meaning unknown, when the sum would pass the largest int64.
 */
#include "winapi/detail/file_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace talvex::winapi::detail {
namespace {

struct TickCase {
  std::uint64_t fileTime;
  std::int64_t ticks;
  const char* what;
};

constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The last three rows test the top edge. kInt64Max minus the offset lands exactly on the maximum.
// One tick more, or the all-ones value, gives 0 rather than a wrapped count.
constexpr TickCase kTicks[] = {
    {0, 504'911'232'000'000'000, "1601-01-01, where file times begin"},
    {116'444'736'000'000'000, 621'355'968'000'000'000, "1970-01-01, the Unix epoch"},
    {133'485'408'000'000'000, 638'396'640'000'000'000, "2024-01-01"},
    {kInt64Max - 504'911'232'000'000'000, std::numeric_limits<std::int64_t>::max(), "the latest countable time"},
    {kInt64Max - 504'911'232'000'000'000 + 1, 0, "one tick later overflows: unknown"},
    {std::numeric_limits<std::uint64_t>::max(), 0, "an all-ones file time: unknown"},
};

TEST(UtcTicksFromFileTime, CountsFromYearOneAndGivesUnknownOnOverflow) {
  for (const TickCase& c : kTicks) {
    EXPECT_EQ(utcTicksFromFileTime(c.fileTime), c.ticks) << c.what;
  }
}

}  // namespace
}  // namespace talvex::winapi::detail
