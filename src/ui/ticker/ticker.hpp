// The one-second tick of the window program: the functions registered with it run in their order on
// every tick, each on its own under the crash reporter, so a page whose refresh fails is reported
// under "ui.tick" and the pages after it still refresh. Portable; the shell drives it from a timer
// of the window thread, and only that thread touches it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace talvex::ui {

using TickFunc = std::function<void()>;

// Runs `func` as the task "ui.tick": a failure is reported and swallowed.
void runTick(const TickFunc& func);

class Ticker {
 public:
  // Appends to the functions of every tick; the list is never shortened.
  void registerTick(TickFunc func);

  // One tick: counts it, traces "tick <n>" for the first three, then runs every function.
  void tickerProc();

  std::int64_t ticks() const { return ticks_; }

 private:
  std::vector<TickFunc> tickFuncs_;
  std::int64_t ticks_ = 0;
};

}  // namespace talvex::ui
