// The page-switch trace's script: five page switches at fixed delays from the start, each with a
// report of the sizes before it and, a fixed time after it, of what it resized, painted, erased or
// showed. Page numbers are positions in the shell's page list (status, nodes, settings, about).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talvex::ui {

struct SwitchStep {
  std::chrono::milliseconds delay;  // from the start of the trace
  std::string_view label;
  int target;  // the page shown
};

inline constexpr std::array<SwitchStep, 5> kSwitchSchedule{{
    {std::chrono::milliseconds(1200), "A 0->1", 1},
    {std::chrono::milliseconds(2000), "B 1->0", 0},
    {std::chrono::milliseconds(2800), "C 0->2", 2},
    {std::chrono::milliseconds(3600), "D 2->3", 3},
    {std::chrono::milliseconds(4400), "E 3->0", 0},
}};

// The end report of a switch comes this long after its start.
inline constexpr std::chrono::milliseconds kSwitchEndDelay{650};

// One timer of the script: a switch's start or its end report.
struct SwitchTimer {
  enum class Kind { kBegin, kEnd };
  std::chrono::milliseconds at;  // from the start of the trace
  Kind kind;
  const SwitchStep* step;
};

// Two timers per switch, begin then end, switch by switch.
std::array<SwitchTimer, 2 * kSwitchSchedule.size()> switchTimers();

// The start mark: "BEGIN <label> pageHWNDs=[<h> <h> …] active=<index>", handles in decimal, 0 for a
// missing page.
std::string switchBeginText(std::string_view label, std::span<const std::uintptr_t> pageHandles, int active);
// "SHOW-RETURN <label>"
std::string switchReturnText(std::string_view label);
// The labels of the size blocks and the summary: "BEGIN <label>", "END <label>".
std::string switchBlockLabel(SwitchTimer::Kind kind, std::string_view label);

}  // namespace talvex::ui
