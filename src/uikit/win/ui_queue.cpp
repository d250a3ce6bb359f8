/*
 * UiQueue hands calls to the window thread through a shared core. post adds a call to the core's
 * queue and, when the queue answers Wake, posts the run message to the core's window. after
 * registers a call under a timer id, then starts the system timer with that id on the window
 * thread, directly or through a posted call. Timer::cancel reaches the core through a weak
 * pointer, so it does nothing once the core is gone.
 */
#include "uikit/win/ui_queue.hpp"

#include <algorithm>

#include "uikit/win/detail/queue_window.hpp"

namespace talvex::uikit {

namespace {

// SetTimer function (winuser.h): on the window's own thread only.
void startSystemTimer(const detail::QueueCore& core, std::uint64_t id, std::chrono::milliseconds delay) {
  HWND window = core.window.load();
  if (window == nullptr) return;
  // A zero or negative delay is raised to USER_TIMER_MINIMUM.
  const auto milliseconds = static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM));
  SetTimer(window, static_cast<UINT_PTR>(id), milliseconds, nullptr);
}

}  // namespace

void Timer::cancel() {
  if (auto core = core_.lock()) core->calls.cancelTimer(id_);
}

bool UiQueue::post(std::function<void()> call) const {
  if (core_ == nullptr) return false;
  switch (core_->calls.post(std::move(call))) {
    case detail::CallQueue::Posted::Wake:
      // PostMessageW function (winuser.h): fails only once the window is gone, and then the queue is closed.
      if (HWND window = core_->window.load()) PostMessageW(window, detail::kRunQueuedMessage, 0, 0);
      return true;
    // Queued posts no message of its own.
    case detail::CallQueue::Posted::Queued:
      return true;
    case detail::CallQueue::Posted::Dropped:
      return false;
  }
  return false;
}

Timer UiQueue::after(std::chrono::milliseconds delay, std::function<void()> call) const {
  if (core_ == nullptr) return {};
  const auto id = core_->calls.addTimer(std::move(call));
  if (!id.has_value()) return {};
  // SetTimer must run on the window's thread, so other threads post the start instead, holding the
  // core only weakly.
  if (GetCurrentThreadId() == core_->thread) {
    startSystemTimer(*core_, *id, delay);
  } else {
    std::weak_ptr<detail::QueueCore> weak = core_;
    post([weak, id = *id, delay] {
      if (auto core = weak.lock()) startSystemTimer(*core, id, delay);
    });
  }
  return Timer(core_, *id);
}

}  // namespace talvex::uikit
