// The system resolver behind a wait that the caller can cancel.
#include "region/system_resolver.hpp"

#include <memory>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"

namespace talvex::region {
namespace {

using Answer = asio::experimental::concurrent_channel<void(asio::error_code, Addresses)>;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Shared by the waiting caller and the background lookup, so whichever finishes last frees it.
struct PendingLookup {
  explicit PendingLookup(const asio::any_io_executor& executor) : resolver(executor), answer(executor, 1) {}

  asio::ip::tcp::resolver resolver;
  Answer answer;  // room for the one answer, so sending never waits for a receiver that has left
};

asio::awaitable<void> lookUp(std::shared_ptr<PendingLookup> pending, std::string host) {
  // No flags: the default "address configured" filter would drop every address of a machine that
  // has only loopback interfaces.
  auto [ec, entries] = co_await pending->resolver.async_resolve(host, std::string(), asio::ip::resolver_base::flags(),
                                                                kNoThrow);
  Addresses addresses;
  if (!ec) {
    for (const auto& entry : entries) addresses.push_back(entry.endpoint().address());
  }
  pending->answer.try_send(ec, std::move(addresses));
}

}  // namespace

asio::awaitable<contracts::Result<Addresses>> ResolveWithSystem(std::string host) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<PendingLookup>(executor);
  // getaddrinfo cannot be interrupted, and this Asio's resolver ignores per-operation cancellation:
  // the lookup runs as a coroutine of its own and only the wait for its answer is cancellable.
  asio::co_spawn(executor, lookUp(pending, host), asio::detached);
  auto [ec, addresses] = co_await pending->answer.async_receive(kNoThrow);
  if (ec) co_return contracts::Errorf("resolve %q: %s", host, ec.message());
  co_return std::move(addresses);
}

}  // namespace talvex::region
