/*
 * Checks the local UTC offset against POSIX TZ rule strings, including a daylight-saving rule
 * whose offset differs between January and July, and checks that the offset reaches RFC 3339 text.
 */
#include "contracts/detail/local_offset.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <time.h>

#include "contracts/time.hpp"

namespace talvex::contracts {
namespace {

// Sets TZ for one test and puts the previous value back; POSIX rule strings need no tz database.
class ScopedZone {
 public:
  // The old TZ is copied before setenv because the pointer from getenv may not stay valid once the
  // environment changes. tzset makes the C library read TZ again.
  explicit ScopedZone(const char* rule) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", rule, 1);
    tzset();
  }
  // A TZ that was unset is put back as unset, not as empty text, because an empty TZ can be read
  // differently from no TZ.
  ~ScopedZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

constexpr std::int64_t kMidJanuary = 1705320000;  // 2024-01-15T12:00:00Z
constexpr std::int64_t kMidJuly = 1721044800;     // 2024-07-15T12:00:00Z

TEST(LocalUtcOffsetPosix, FollowsTheZoneAndItsDaylightSavingRule) {
  struct Case {
    const char* rule;
    std::int64_t at;
    std::int32_t want;
  };
  // POSIX counts offsets west of UTC as positive, so CST-8 is eight hours east and NST3:30 is
  // three and a half hours west. The EST5EDT rule adds an hour from the second Sunday of March to
  // the first Sunday of November.
  const Case cases[] = {
      {"UTC0", kMidJanuary, 0},
      {"CST-8", kMidJanuary, 8 * 3600},
      {"NPT-5:45", kMidJuly, 5 * 3600 + 45 * 60},
      {"NST3:30", kMidJanuary, -(3 * 3600 + 30 * 60)},
      {"EST5EDT,M3.2.0,M11.1.0", kMidJanuary, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kMidJuly, -4 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ScopedZone zone(c.rule);
    EXPECT_EQ(detail::localUtcOffsetSeconds(c.at), c.want);
  }
}

TEST(LocalUtcOffsetPosix, ReachesNowAndTheTextForm) {
  ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
  constexpr std::int64_t kSecond = 1'000'000'000;
  EXPECT_EQ(LocalUtcOffsetSeconds(kMidJuly * kSecond), -4 * 3600);
  // 12:00Z in July at -4 hours is 08:00 local time.
  const Time t{kMidJuly * kSecond, LocalUtcOffsetSeconds(kMidJuly * kSecond)};
  EXPECT_EQ(FormatRFC3339(t), "2024-07-15T08:00:00-04:00");
}

}  // namespace
}  // namespace talvex::contracts
