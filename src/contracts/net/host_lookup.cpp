// Name lookups run apart from their callers, so that a deadline or a cancellation is not held up
// by a getaddrinfo call that nothing can interrupt.
#include "contracts/net/host_lookup.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/net/detail/no_throw.hpp"

namespace talvex::contracts {
namespace {

using Answer = asio::experimental::concurrent_channel<void(asio::error_code, LookupAnswer)>;
using detail::kNoThrow;

// Shared by the waiting caller and the background lookup, so whichever finishes last frees it.
// Room for the one answer, so sending never waits for a receiver that has left.
struct PendingLookup {
  explicit PendingLookup(const asio::any_io_executor& executor) : answer(executor, 1) {}
  Answer answer;
};

// Owns everything it touches: its arguments by value, the lookup function by value, the channel
// through the shared pointer. Asio 1.22's resolver ignores per-operation cancellation, so no
// cancellation is ever forwarded here; the coroutine simply runs to its end.
asio::awaitable<void> lookUpAndAnswer(std::shared_ptr<PendingLookup> pending, HostLookup lookup, std::string host,
                                      std::string service) {
  LookupAnswer answer;
  try {
    answer = co_await lookup(std::move(host), std::move(service));
  } catch (...) {
    // Nobody is left to rethrow to; the waiter still gets an answer instead of waiting for good.
    answer = LookupAnswer{asio::error::no_recovery, {}};
  }
  pending->answer.try_send(asio::error_code(), std::move(answer));
}

// Shared by a coroutine waiting in LookUpOnThread and the lookup's thread, so whichever ends last
// frees it. `wake` and `executor` are set only while the coroutine waits, and the thread posts to
// `executor` only under the lock while they are: the executor is then still running that wait.
struct ThreadLookup {
  std::mutex mutex;
  std::optional<LookupAnswer> answer;
  asio::steady_timer* wake = nullptr;
  asio::any_io_executor executor;
};

// The waiting coroutine's entry in its ThreadLookup, withdrawn however the coroutine's frame
// ends: resumed, or destroyed with its io_context.
class WaitEntry {
 public:
  WaitEntry(std::shared_ptr<ThreadLookup> shared, asio::steady_timer& wake) : shared_(std::move(shared)) {
    const std::lock_guard lock(shared_->mutex);
    shared_->wake = &wake;
    shared_->executor = wake.get_executor();
  }
  ~WaitEntry() {
    const std::lock_guard lock(shared_->mutex);
    shared_->wake = nullptr;
    shared_->executor = asio::any_io_executor();
  }
  WaitEntry(const WaitEntry&) = delete;
  WaitEntry& operator=(const WaitEntry&) = delete;

 private:
  std::shared_ptr<ThreadLookup> shared_;
};

// On the lookup's thread: keeps the answer and, when the coroutine still waits, wakes it on its
// own executor, the only place its timer may be touched.
void answerFromThread(const std::shared_ptr<ThreadLookup>& shared, LookupAnswer answer) {
  const std::lock_guard lock(shared->mutex);
  shared->answer = std::move(answer);
  if (shared->wake == nullptr) return;
  asio::post(shared->executor, [shared] {
    const std::lock_guard lock(shared->mutex);
    if (shared->wake != nullptr) shared->wake->cancel();
  });
}

template <class Entries>
LookupAnswer answerOf(const asio::error_code& error, const Entries& entries) {
  LookupAnswer answer{error, {}};
  if (!error) {
    for (const auto& entry : entries) answer.endpoints.push_back(entry.endpoint());
  }
  return answer;
}

}  // namespace

asio::awaitable<LookupAnswer> LookUpWithSystem(std::string host, std::string service) {
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [error, entries] = co_await resolver.async_resolve(host, service, asio::ip::resolver_base::flags(), kNoThrow);
  co_return answerOf(error, entries);
}

LookupAnswer LookUpWithSystemNow(const std::string& host, const std::string& service) {
  // The resolver wants a context; the blocking resolve runs on this thread, not on the context's.
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::error_code error;
  const auto entries = resolver.resolve(host, service, asio::ip::resolver_base::flags(), error);
  return answerOf(error, entries);
}

asio::awaitable<LookupAnswer> LookUpDetached(HostLookup lookup, std::string host, std::string service) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<PendingLookup>(executor);
  asio::co_spawn(executor, lookUpAndAnswer(pending, std::move(lookup), std::move(host), std::move(service)),
                 asio::detached);
  auto [error, answer] = co_await pending->answer.async_receive(kNoThrow);
  if (error) co_return LookupAnswer{error, {}};
  co_return std::move(answer);
}

asio::awaitable<LookupAnswer> LookUpOnThread(BlockingHostLookup lookup, std::string host, std::string service,
                                             std::chrono::steady_clock::time_point give_up) {
  // Declared before the entry, so the entry is withdrawn before the timer goes.
  asio::steady_timer wake(co_await asio::this_coro::executor, give_up);
  auto shared = std::make_shared<ThreadLookup>();
  const WaitEntry entry(shared, wake);
  std::thread([shared, lookup = std::move(lookup), host = std::move(host), service = std::move(service)] {
    LookupAnswer answer;
    try {
      answer = lookup(host, service);
    } catch (...) {
      answer = LookupAnswer{asio::error::no_recovery, {}};
    }
    answerFromThread(shared, std::move(answer));
  }).detach();
  // Ends at `give_up`, when the thread's answer wakes it, or when the wait is cancelled.
  co_await wake.async_wait(kNoThrow);
  const std::lock_guard lock(shared->mutex);
  if (shared->answer) co_return std::move(*shared->answer);
  const bool expired = std::chrono::steady_clock::now() >= give_up;
  co_return LookupAnswer{expired ? asio::error::timed_out : asio::error::operation_aborted, {}};
}

}  // namespace talvex::contracts
