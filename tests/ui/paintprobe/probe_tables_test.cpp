/*
 * Exercises ProbeTables, which keeps per-window message counters, the window procedure saved by
 * store and a display name, and takeProbeSummary, which turns the counters into summary text and
 * then clears them. Names come from setName first, then from the callback given to store, then
 * from the callback given to displayName, each asked once and kept. Forget drops all three kinds
 * of state, while reset and the summary clear only the counts.
 */
#include "ui/paintprobe/probe_tables.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ui/paintprobe/probe_lines.hpp"

namespace talvex::ui {
namespace {

// Names a window "Class" followed by its decimal handle, so unnamed rows in a summary can be told
// apart.
std::string classOf(std::uintptr_t window) { return "Class" + std::to_string(window); }

void countTimes(ProbeTables& tables, std::uintptr_t window, ProbeMessage message, int times) {
  for (int i = 0; i < times; ++i) tables.count(window, message);
}

TEST(ProbeTables, CountEachMessageOnItsOwnCounter) {
  ProbeTables tables;
  countTimes(tables, 7, ProbeMessage::kSize, 1);
  countTimes(tables, 7, ProbeMessage::kPaint, 2);
  countTimes(tables, 7, ProbeMessage::kErase, 3);
  countTimes(tables, 7, ProbeMessage::kShow, 4);
  countTimes(tables, 8, ProbeMessage::kPaint, 1);
  // Each message has its own counter, and a window never counted reads as an all-zero ProbeStat
  // rather than failing.
  EXPECT_EQ(tables.stat(7), (ProbeStat{1, 2, 3, 4}));
  EXPECT_EQ(tables.stat(8), (ProbeStat{0, 1, 0, 0}));
  EXPECT_EQ(tables.stat(9), ProbeStat{});
}

TEST(ProbeTables, StoreKeepsTheProcedureAndAnEarlierName) {
  ProbeTables tables;
  tables.setName(10, "PAGE0");
  tables.store(10, 0x1000, [] { return std::string("TALVEX_Composite"); });
  tables.store(11, 0x2000, [] { return std::string("Button"); });
  EXPECT_TRUE(tables.hooked(10));
  EXPECT_FALSE(tables.hooked(12));
  EXPECT_EQ(tables.procedure(10), 0x1000U);
  EXPECT_EQ(tables.procedure(12), 0U);
  // The name set before store wins over the one store's callback would give.
  EXPECT_EQ(tables.displayName(10, [] { return std::string("unused"); }), "PAGE0");
  EXPECT_EQ(tables.displayName(11, [] { return std::string("unused"); }), "Button");
  // A later window of a gone one's handle brings its own procedure.
  tables.store(11, 0x3000, [] { return std::string("unused"); });
  EXPECT_EQ(tables.procedure(11), 0x3000U);
  // A window never stored is named from its class once, and keeps that name.
  EXPECT_EQ(tables.displayName(12, [] { return std::string("Static"); }), "Static");
  EXPECT_EQ(tables.displayName(12, [] { return std::string("other"); }), "Static");
}

TEST(ProbeTables, ForgetLeavesNothingOfTheWindow) {
  ProbeTables tables;
  tables.store(10, 0x1000, [] { return std::string("Button"); });
  tables.count(10, ProbeMessage::kPaint);
  tables.forget(10);
  EXPECT_FALSE(tables.hooked(10));
  EXPECT_EQ(tables.stat(10), ProbeStat{});
  EXPECT_EQ(tables.displayName(10, [] { return std::string("Edit"); }), "Edit");
  EXPECT_TRUE(tables.rows(classOf).empty());
}

TEST(ProbeSummary, ListsCountedWindowsBySumThenStartsAgainFromZero) {
  ProbeTables tables;
  tables.count(5, ProbeMessage::kSize);
  tables.reset();  // counted, then reset: all zero, left out
  tables.setName(1, "PAGE0");
  tables.store(2, 0x10, [] { return std::string("TALVEX_Window"); });
  countTimes(tables, 1, ProbeMessage::kPaint, 2);  // sum 3
  countTimes(tables, 1, ProbeMessage::kShow, 1);
  countTimes(tables, 2, ProbeMessage::kSize, 4);  // sum 9
  countTimes(tables, 2, ProbeMessage::kErase, 5);
  countTimes(tables, 3, ProbeMessage::kErase, 1);  // sum 1, named from its class
  tables.store(4, 0x20, [] { return std::string("Static"); });  // hooked, never counted

  // Rows come in order of their counts' sum, 9 then 3 then 1. Window 4, hooked but never counted,
  // and window 5, zeroed by reset, are left out, and window 3, never named or stored, takes its
  // name from classOf.
  EXPECT_EQ(takeProbeSummary(tables, "END A 0->1", classOf),
            "--- SUMMARY END A 0->1: windows=3 size=4 paint=2 erase=6 show=1\n"
            "      TALVEX_Window        size=  4 paint=  0 erase=  5 show= 0\n"
            "      PAGE0                size=  0 paint=  2 erase=  0 show= 1\n"
            "      Class3               size=  0 paint=  0 erase=  1 show= 0\n");
  // Taking the summary zeroed every counter, so a second summary straight after has no rows.
  for (const std::uintptr_t window : {1, 2, 3, 4, 5}) EXPECT_EQ(tables.stat(window), ProbeStat{}) << window;
  EXPECT_EQ(takeProbeSummary(tables, "END B 1->0", classOf),
            "--- SUMMARY END B 1->0: windows=0 size=0 paint=0 erase=0 show=0\n");

  // Only what came after the summary counts in the next one; the hooks stay.
  tables.count(4, ProbeMessage::kPaint);
  EXPECT_EQ(takeProbeSummary(tables, "END C 0->2", classOf),
            "--- SUMMARY END C 0->2: windows=1 size=0 paint=1 erase=0 show=0\n"
            "      Static               size=  0 paint=  1 erase=  0 show= 0\n");
  // The procedure saved by store survives the summary, which clears counts only.
  EXPECT_EQ(tables.procedure(4), 0x20U);
}

}  // namespace
}  // namespace talvex::ui
