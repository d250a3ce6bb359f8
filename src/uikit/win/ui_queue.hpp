// UiQueue: calls onto a window's thread. A copyable handle that any thread may keep and use: `post`
// runs a call on the window thread inside its message loop, after the calls posted before it (so one
// thread's calls keep their order); `after` runs one there after a delay and gives a Timer that
// cancels it. Nothing runs once the window is gone, or once a failure is pending on the window thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace talvex::uikit {

namespace detail {
struct QueueCore;
}  // namespace detail

class Timer {
 public:
  // A timer that was never started: cancel does nothing.
  Timer() = default;

  // From any thread: the call will not run, unless it runs already. Nothing after it ran.
  void cancel();

 private:
  friend class UiQueue;
  Timer(std::weak_ptr<detail::QueueCore> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

  std::weak_ptr<detail::QueueCore> core_;
  std::uint64_t id_ = 0;
};

class UiQueue {
 public:
  // A queue of no window: every post is dropped.
  UiQueue() = default;

  // False when the call was dropped (the window is gone): it never runs.
  bool post(std::function<void()> call) const;

  // Runs `call` once on the window thread after `delay` (counted from when the window thread takes
  // the request, for a call from another thread). Windows timers: the delay is a lower bound.
  Timer after(std::chrono::milliseconds delay, std::function<void()> call) const;

 private:
  friend class Window;
  explicit UiQueue(std::shared_ptr<detail::QueueCore> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace talvex::uikit
