// JobContext: the cancellation and optional deadline that a test job and its tests run under.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

namespace talvex::probe {

// Shared by whoever may cancel a job (another thread, a parent context) and the coroutines that run
// it, hence always held by shared_ptr. Cancel, Cancelled and deadline may be called from any thread.
//
// A context is cancelled by Cancel or by the cancel of its parent, once and for good. Its deadline
// is the earlier of its own and its parent's. Passing the deadline does not cancel the context: the
// tests read the deadline and cut their own time limits to it, and a failure then counts like any
// other, whereas a cancelled test is dropped (see Prober::TestNode).
class JobContext {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // A root: never cancelled unless Cancel is called, no deadline.
  static std::shared_ptr<JobContext> Background();
  // A child of `parent` (null: a root) with an optional deadline of its own. A child made from a
  // cancelled parent starts cancelled.
  static std::shared_ptr<JobContext> Derive(const std::shared_ptr<JobContext>& parent, Deadline deadline = std::nullopt);

  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  // Cancels this context and its children. Idempotent.
  void Cancel();
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  const Deadline& deadline() const noexcept { return deadline_; }
  // True when the deadline has been reached at `now`.
  bool DeadlinePassed(std::chrono::steady_clock::time_point now) const noexcept {
    return deadline_ && now >= *deadline_;
  }

  // Completes on the awaiting coroutine's executor once the context is cancelled (at once when it
  // already is). Meant to be raced against the work it cuts short; when the race cancels it, it
  // completes at once. The executor must stay alive while a wait is pending; a wait destroyed
  // with its executor unregisters itself.
  asio::awaitable<void> WaitCancelled();

 private:
  struct Private {};

 public:
  JobContext(Private, Deadline deadline) : deadline_(deadline) {}

 private:
  class Subscription;
  using Listener = std::function<void()>;

  // Registers `listener` to run (under the lock, so it must only post or cancel) at cancellation;
  // returns none and does not register when the context is already cancelled.
  std::optional<std::uint64_t> subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

  const Deadline deadline_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;  // over the three below; never held while another context's lock is taken
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextID_ = 1;
  std::vector<std::weak_ptr<JobContext>> children_;
};

}  // namespace talvex::probe
