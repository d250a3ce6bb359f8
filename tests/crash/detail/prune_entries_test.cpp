/*
 * Checks pruneEntries, which splits crash log text into leading text and entries, each opening
 * with a header at a line start, and keeps the leading text and the entries stamped at or after
 * the cutoff. Entries are built with FormatLineTime at the local offset of their instant. The
 * verdict says whether the text changed, stayed as it was, or held no entries.
 */
#include "crash/detail/prune_entries.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "applog/log_time.hpp"

namespace talvex::crash::detail {
namespace {

// All times here are nanoseconds since the Unix epoch.
constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kHour = 3'600'000 * kMilli;
// 2024-05-01T00:30:00Z, a whole second.
constexpr std::int64_t kCutoff = 1714523400LL * 1000 * kMilli;

// Stamps an instant in local time, using the offset in force at that instant.
std::string stampAt(std::int64_t at) { return applog::FormatLineTime({at, contracts::LocalUtcOffsetSeconds(at)}); }

std::string entry(std::int64_t at, std::string_view failure = "boom") {
  return "==== TALVEX 崩溃 " + stampAt(at) + " ====\n位置: engine.scan\npanic: " + std::string(failure) +
         "\n出错线程 栈:\n#0 a\n\n";
}

struct Case {
  const char* name;
  std::vector<std::string> parts;  // leading text (possibly empty), then entries
  std::vector<bool> kept;          // per part
};

std::vector<Case> cases() {
  // substr(0, 19) keeps the date and the time down to the seconds, dropping the milliseconds.
  const std::string withoutMillis =
      "==== TALVEX 崩溃 " + stampAt(kCutoff - kHour).substr(0, 19) + " ====\npanic: old\n\n";
  const std::string unreadable = "==== TALVEX 崩溃 yesterday ====\npanic: ?\n\n";
  // Without its closing marks the stamp runs to the entry's end: read when nothing follows it,
  // unreadable when more lines do.
  const std::string bareHeader = "==== TALVEX 崩溃 " + stampAt(kCutoff - kHour) + " \n";
  const std::string cutShort = "==== TALVEX 崩溃 " + stampAt(kCutoff - kHour) + "\npanic: cut short\n";
  // Part 0 of each case is the leading text and is always kept; every case drops at least one
  // entry, which is why the test below can require kChanged.
  return {
      {"an entry exactly at the cutoff stays, one a millisecond earlier goes",
       {"", entry(kCutoff - kMilli), entry(kCutoff), entry(kCutoff + kHour)},
       {true, false, true, true}},
      {"leading text survives even when every entry goes",
       {"written by an older build\n", entry(kCutoff - kHour), entry(kCutoff - 2 * kHour)},
       {true, false, false}},
      {"a stamp without milliseconds is still read", {"", withoutMillis, entry(kCutoff)}, {true, false, true}},
      {"an entry whose stamp does not read stays", {"", unreadable, entry(kCutoff - kHour)}, {true, true, false}},
      {"a header without its closing marks is read up to the entry's end",
       {"", cutShort, entry(kCutoff + kHour), bareHeader},
       {true, true, true, false}},
      {"a header inside a failure value starts no entry",
       {"", entry(kCutoff - kHour, "see ==== TALVEX 崩溃 2999-01-01 00:00:00.000 ===="), entry(kCutoff)},
       {true, false, true}},
  };
}

// In the last case the inner header follows "see " inside the panic line, not at a line start, so
// the old entry goes as one piece despite the year-2999 text it carries.
TEST(PruneEntries, DropsTheEntriesStampedBeforeTheCutoff) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::string content;
    std::string expected;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      content += c.parts[i];
      if (c.kept[i]) expected += c.parts[i];
    }
    const PruneOutcome outcome = pruneEntries(content, kCutoff);
    ASSERT_EQ(outcome.verdict, PruneVerdict::kChanged);
    EXPECT_EQ(outcome.kept, expected);
  }
}

TEST(PruneEntries, GivesAnEmptyTextWhenOnlyOldEntriesWereThere) {
  const PruneOutcome outcome = pruneEntries(entry(kCutoff - kHour) + entry(kCutoff - kMilli), kCutoff);
  EXPECT_EQ(outcome.verdict, PruneVerdict::kChanged);
  // Losing every entry with no leading text leaves an empty kept text, still reported as a change.
  EXPECT_EQ(outcome.kept, "");
}

TEST(PruneEntries, LeavesALogWithNothingOldUnchanged) {
  // Only the verdict is checked: with nothing older than the cutoff it is kUnchanged.
  EXPECT_EQ(pruneEntries("lead\n" + entry(kCutoff) + entry(kCutoff + kHour), kCutoff).verdict,
            PruneVerdict::kUnchanged);
}

TEST(PruneEntries, FindsNoEntryInTextWithoutAHeaderAtALineStart) {
  // None of these has a header at a line start: one has no header, one has it after other text,
  // and one spells the header's word differently.
  const std::string kTexts[] = {
      "panic in engine.scan: boom\n#0 a\n",
      "text ==== TALVEX 崩溃 2020-01-01 00:00:00.000 ====\n",  // not at a line start
      "==== TALVEX crash 2020-01-01 00:00:00.000 ====\n",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pruneEntries(text, kCutoff).verdict, PruneVerdict::kNoEntries);
  }
}

}  // namespace
}  // namespace talvex::crash::detail
