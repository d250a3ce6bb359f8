// The portable heart of UiQueue: calls waiting for the window thread and the bodies of pending
// timers, behind one lock. Any thread posts; only the window thread drains and takes timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace talvex::uikit::detail {

class CallQueue {
 public:
  using Call = std::function<void()>;

  enum class Posted {
    Wake,     // queued, and the window thread must be woken (one wake-up is owed per empty queue)
    Queued,   // queued; a wake-up is already on its way
    Dropped,  // the queue is closed: the call will never run
  };

  Posted post(Call call);

  // Runs the calls waiting now, oldest first, each after `stop` said no, and returns true when more
  // are waiting with no wake-up on its way, for which the caller wakes the thread again. Posts made
  // while it runs wake the thread themselves, so a call that runs a nested message loop has them
  // drained inside it, in order.
  bool drain(const std::function<bool()>& stop);

  // Drops what waits and refuses everything from now on, timers included.
  void close();
  bool closed() const;

  // A timer's body, kept until it fires or is cancelled; returns its id, or none once closed.
  std::optional<std::uint64_t> addTimer(Call call);
  // True when the body was still pending: it will never run now.
  bool cancelTimer(std::uint64_t id);
  // The body of a firing timer, which is no longer pending; none after cancel or close.
  std::optional<Call> takeTimer(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::deque<Call> calls_;
  std::map<std::uint64_t, Call> timers_;
  std::uint64_t nextTimer_ = 1;
  bool wakeOwed_ = false;
  bool closed_ = false;
};

}  // namespace talvex::uikit::detail
