/*
 * Expands the fixed switch script into timers and formats the marks and labels the switch trace
 * writes. Each step yields a begin timer at its delay and an end timer kSwitchEndDelay later.
 */
#include "ui/paintprobe/switch_schedule.hpp"

#include "contracts/format.hpp"

namespace talvex::ui {

std::array<SwitchTimer, 2 * kSwitchSchedule.size()> switchTimers() {
  std::array<SwitchTimer, 2 * kSwitchSchedule.size()> timers{};
  for (std::size_t i = 0; i < kSwitchSchedule.size(); ++i) {
    const SwitchStep& step = kSwitchSchedule[i];
    // Step A at 1200 ms gives a begin at 1200 and an end at 1850. The 650 ms end delay is shorter
    // than the 800 ms gap between steps, so the array is also in time order.
    timers[2 * i] = {step.delay, SwitchTimer::Kind::kBegin, &step};
    // The pointer targets the constexpr array, which has static storage, so it stays valid for the
    // program's life.
    timers[2 * i + 1] = {step.delay + kSwitchEndDelay, SwitchTimer::Kind::kEnd, &step};
  }
  return timers;
}

std::string switchBeginText(std::string_view label, std::span<const std::uintptr_t> pageHandles, int active) {
  std::string handles = "[";
  for (std::size_t i = 0; i < pageHandles.size(); ++i) {
    // Blank-separated, with none before the first; an empty span yields "[]".
    if (i > 0) handles += ' ';
    handles += contracts::Format("%d", pageHandles[i]);
  }
  handles += ']';
  return contracts::Format("BEGIN %s pageHWNDs=%s active=%d", label, handles, active);
}

std::string switchReturnText(std::string_view label) { return contracts::Format("SHOW-RETURN %s", label); }

std::string switchBlockLabel(SwitchTimer::Kind kind, std::string_view label) {
  return std::string(kind == SwitchTimer::Kind::kBegin ? "BEGIN " : "END ") + std::string(label);
}

}  // namespace talvex::ui
