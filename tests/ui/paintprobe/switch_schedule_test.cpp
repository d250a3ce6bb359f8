/*
 * Checks the scripted page switches: switchTimers turns kSwitchSchedule into a begin and an end
 * timer per step, each pointing back at its step, and the text helpers build the block labels and
 * the begin and return marks.
 */
#include "ui/paintprobe/switch_schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using Kind = SwitchTimer::Kind;

TEST(SwitchSchedule, TwoTimersPerSwitchAtTheScriptedDelays) {
  struct Want {
    std::chrono::milliseconds at;
    Kind kind;
    const char* label;
    int target;
    const char* blockLabel;
  };
  // Each begin comes 650 ms before its end and 150 ms after the previous end, so the switches
  // start every 800 ms from 1200 ms.
  const Want want[] = {
      {1200ms, Kind::kBegin, "A 0->1", 1, "BEGIN A 0->1"}, {1850ms, Kind::kEnd, "A 0->1", 1, "END A 0->1"},
      {2000ms, Kind::kBegin, "B 1->0", 0, "BEGIN B 1->0"}, {2650ms, Kind::kEnd, "B 1->0", 0, "END B 1->0"},
      {2800ms, Kind::kBegin, "C 0->2", 2, "BEGIN C 0->2"}, {3450ms, Kind::kEnd, "C 0->2", 2, "END C 0->2"},
      {3600ms, Kind::kBegin, "D 2->3", 3, "BEGIN D 2->3"}, {4250ms, Kind::kEnd, "D 2->3", 3, "END D 2->3"},
      {4400ms, Kind::kBegin, "E 3->0", 0, "BEGIN E 3->0"}, {5050ms, Kind::kEnd, "E 3->0", 0, "END E 3->0"},
  };
  const auto timers = switchTimers();
  ASSERT_EQ(timers.size(), std::size(want));
  for (std::size_t i = 0; i < timers.size(); ++i) {
    SCOPED_TRACE(want[i].blockLabel);
    EXPECT_EQ(timers[i].at, want[i].at);
    EXPECT_EQ(timers[i].kind, want[i].kind);
    EXPECT_EQ(timers[i].step->label, want[i].label);
    EXPECT_EQ(timers[i].step->target, want[i].target);
    EXPECT_EQ(switchBlockLabel(timers[i].kind, timers[i].step->label), want[i].blockLabel);
  }
}

TEST(SwitchSchedule, EachSwitchStartsFromThePageThePreviousOneShowed) {
  // The labels name the page switched from: the script starts on the status page (0).
  int shown = 0;
  for (const SwitchStep& step : kSwitchSchedule) {
    const std::string label(step.label);
    // Dropping the letter and blank leaves "from->to", and the from page must equal the previous
    // step's target.
    EXPECT_EQ(label.substr(2), std::to_string(shown) + "->" + std::to_string(step.target)) << label;
    shown = step.target;
  }
  // The script ends back on the page it started from.
  EXPECT_EQ(shown, 0);
}

TEST(SwitchMarks, NameTheHandlesInDecimalWithZeroForAMissingPage) {
  struct Case {
    std::vector<std::uintptr_t> handles;
    int active;
    const char* want;
  };
  const Case cases[] = {
      {{0x1a2b4, 131260, 65792, 65800}, 0, "BEGIN A 0->1 pageHWNDs=[107188 131260 65792 65800] active=0"},
      {{0x1a2b4, 0, 65792, 65800}, 3, "BEGIN A 0->1 pageHWNDs=[107188 0 65792 65800] active=3"},
      {{}, 0, "BEGIN A 0->1 pageHWNDs=[] active=0"},
  };
  for (const Case& c : cases) EXPECT_EQ(switchBeginText("A 0->1", c.handles, c.active), c.want);
  EXPECT_EQ(switchReturnText("E 3->0"), "SHOW-RETURN E 3->0");
}

}  // namespace
}  // namespace talvex::ui
