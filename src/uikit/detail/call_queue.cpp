#include "uikit/detail/call_queue.hpp"

#include <utility>

namespace talvex::uikit::detail {

CallQueue::Posted CallQueue::post(Call call) {
  std::lock_guard lock(mutex_);
  if (closed_) return Posted::Dropped;
  calls_.push_back(std::move(call));
  if (wakeOwed_) return Posted::Queued;
  wakeOwed_ = true;
  return Posted::Wake;
}

bool CallQueue::drain(const std::function<bool()>& stop) {
  std::size_t budget;
  {
    std::lock_guard lock(mutex_);
    budget = calls_.size();
    // Posts from here on wake the thread again: a call may run a nested loop (a dialog), which
    // must see the calls posted meanwhile instead of waiting for this drain to end.
    wakeOwed_ = false;
  }
  // A bounded drain: posts that keep coming cannot starve the rest of the message loop.
  for (; budget > 0; --budget) {
    Call call;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || calls_.empty()) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    if (stop()) {
      close();
      return false;
    }
    call();
  }
  std::lock_guard lock(mutex_);
  if (closed_ || calls_.empty() || wakeOwed_) return false;
  wakeOwed_ = true;
  return true;
}

void CallQueue::close() {
  std::deque<Call> calls;
  std::map<std::uint64_t, Call> timers;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    calls.swap(calls_);
    timers.swap(timers_);
  }
  // The dropped calls' captures are released outside the lock: their destructors may post.
}

bool CallQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<std::uint64_t> CallQueue::addTimer(Call call) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  const std::uint64_t id = nextTimer_++;
  timers_.emplace(id, std::move(call));
  return id;
}

bool CallQueue::cancelTimer(std::uint64_t id) {
  Call dropped;
  std::lock_guard lock(mutex_);
  const auto found = timers_.find(id);
  if (found == timers_.end()) return false;
  dropped = std::move(found->second);
  timers_.erase(found);
  return true;
}

std::optional<CallQueue::Call> CallQueue::takeTimer(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = timers_.find(id);
  if (found == timers_.end()) return std::nullopt;
  Call call = std::move(found->second);
  timers_.erase(found);
  return call;
}

}  // namespace talvex::uikit::detail
