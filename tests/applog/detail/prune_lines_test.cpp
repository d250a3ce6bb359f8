/*
 * Tests pruneLines, which cuts a log into pieces that each end after an LF (or at the end of the
 * text) and drops those whose leading stamp lies before the cutoff. Pieces without a readable
 * stamp are always kept. It gives nothing when no piece goes, so that the caller can leave the
 * file alone, and an empty text when every piece goes.
 */
#include "applog/detail/prune_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "applog/log_time.hpp"

namespace talvex::applog::detail {
namespace {

// Times are in nanoseconds: kMilli is one millisecond and kHour is 3,600,000 of them.
constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kHour = 3'600'000 * kMilli;
// 2024-05-01T00:30:00Z, a whole millisecond.
constexpr std::int64_t kCutoff = 1714523400LL * 1000 * kMilli;

// The stamp uses the local offset for that instant, as the log writer does; `end` allows pieces
// ending in LF alone or with no line end.
std::string line(std::int64_t at, std::string_view text, std::string_view end = "\r\n") {
  return FormatLineTime({at, contracts::LocalUtcOffsetSeconds(at)}) + " [app] " + std::string(text) + std::string(end);
}

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<bool> kept;  // per piece
};

// Each case is a log cut into its pieces, with the pieces that must survive the cutoff.
std::vector<Case> cases() {
  return {
      {"a line stamped exactly at the cutoff stays, one a millisecond earlier goes",
       {line(kCutoff - kMilli, "old"), line(kCutoff, "edge"), line(kCutoff + kHour, "new")},
       {false, true, true}},
      {"a continuation line without a stamp stays even between dropped lines",
       {line(kCutoff - kHour, "first"), "  continued\r\n", line(kCutoff - kHour, "second")},
       {false, true, false}},
      {"a bracket inside the first 23 bytes means no stamp",
       {"2024-04-01 [app] short\r\n", "2020-01-01 00:00:00.[00 damaged\r\n", line(kCutoff - kHour, "old")},
       {true, true, false}},
      {"a piece shorter than a stamp stays",
       {"2020-01-01\r\n", line(kCutoff - kHour, "old")},
       {true, false}},
      {"a last piece without LF counts as a piece",
       {line(kCutoff + kHour, "new"), line(kCutoff - kHour, "old tail", "")},
       {true, false}},
      {"lines ending in LF alone are pieces too",
       {line(kCutoff - kHour, "old", "\n"), line(kCutoff, "kept", "\n")},
       {false, true}},
  };
}

// Content and expectation are built from the same pieces in the same order, so the kept pieces
// must come out in their original order.
TEST(PruneLines, DropsExactlyThePiecesStampedBeforeTheCutoff) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string content;
    std::string expected;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      content += c.pieces[i];
      if (c.kept[i]) expected += c.pieces[i];
    }
    const std::optional<std::string> kept = pruneLines(content, kCutoff);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, expected);
  }
}

TEST(PruneLines, ReportsNothingWhenNoLineGoes) {
  const std::string content = line(kCutoff, "edge") + "continued\r\n" + line(kCutoff + kHour, "new");
  EXPECT_FALSE(pruneLines(content, kCutoff).has_value());
  EXPECT_FALSE(pruneLines("", kCutoff).has_value());
}

TEST(PruneLines, GivesAnEmptyTextWhenEveryLineGoes) {
  // Because stamps are cut to the millisecond, the line at kCutoff - 1 ns is stamped kCutoff - 1
  // ms, which is before the cutoff, so it goes too.
  const std::string content = line(kCutoff - kHour, "a") + line(kCutoff - 1, "b");
  EXPECT_EQ(pruneLines(content, kCutoff), std::optional<std::string>(""));
}

TEST(PruneLines, SkipsNoBytesBetweenConsecutiveLineFeeds) {
  // Empty pieces do not exist: "\n\n" is two one-byte pieces, both without a stamp.
  const std::string content = "\n\n" + line(kCutoff - kHour, "old");
  EXPECT_EQ(pruneLines(content, kCutoff), std::optional<std::string>("\n\n"));
}

}  // namespace
}  // namespace talvex::applog::detail
