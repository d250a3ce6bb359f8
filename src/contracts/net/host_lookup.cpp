// Name lookups run apart from their callers, so that a deadline or a cancellation is not held up
// by a getaddrinfo call that nothing can interrupt.
#include "contracts/net/host_lookup.hpp"

#include <memory>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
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

}  // namespace

asio::awaitable<LookupAnswer> LookUpWithSystem(std::string host, std::string service) {
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [error, entries] = co_await resolver.async_resolve(host, service, asio::ip::resolver_base::flags(), kNoThrow);
  LookupAnswer answer{error, {}};
  if (!error) {
    for (const auto& entry : entries) answer.endpoints.push_back(entry.endpoint());
  }
  co_return answer;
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

}  // namespace talvex::contracts
