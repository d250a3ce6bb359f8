#include "ui/ticker/ticker.hpp"

#include <utility>

#include "contracts/format.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "ui/ui/ui_trace.hpp"

namespace talvex::ui {

namespace {

// Only the first ticks are traced: enough to see the timer run without a line every second.
constexpr std::int64_t kTracedTicks = 3;

}  // namespace

void runTick(const TickFunc& func) {
  if (!func) return;
  crash::Handle(crash::kSiteUiTick, [&func] { func(); });
}

void Ticker::registerTick(TickFunc func) { tickFuncs_.push_back(std::move(func)); }

void Ticker::tickerProc() {
  ++ticks_;
  if (ticks_ <= kTracedTicks) uiTrace(contracts::Format("tick %d", ticks_));
  // By index: a function may register another, which then runs from the next tick on.
  const std::size_t count = tickFuncs_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const TickFunc func = tickFuncs_[i];
    runTick(func);
  }
}

}  // namespace talvex::ui
