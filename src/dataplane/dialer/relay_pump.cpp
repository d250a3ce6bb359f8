// Copying one relayed connection both ways, and the peek that feeds the sniffer.
#include "dataplane/dialer/relay_pump.hpp"

#include <exception>
#include <memory>
#include <span>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "crash/crash.hpp"
#include "crash/sites.hpp"

namespace talvex::dataplane {
namespace {

using asio::experimental::awaitable_operators::operator&&;
using Clock = std::chrono::steady_clock;

// Shared by the two directions and the watchdog of one connection; all three run on one
// executor, so plain fields suffice.
struct Join {
  explicit Join(const asio::any_io_executor& executor) : wake(executor) {}
  int ended = 0;
  asio::steady_timer wake;
};

asio::awaitable<void> copyCounted(contracts::ByteStream& from, contracts::ByteStream& to,
                                  std::atomic<std::int64_t>& count, std::size_t bufferSize, Join& join) {
  try {
    // Left uninitialised, so only the pages a read fills become resident: thousands of idle or
    // chatty connections then cost a few KiB each instead of their whole buffers.
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
    for (;;) {
      contracts::IoResult got = co_await from.ReadSome(std::span(buffer.get(), bufferSize));
      if (got.count > 0) {
        contracts::IoResult put = co_await to.Write(std::span(buffer.get(), got.count));
        if (put.count > 0) {
          count.fetch_add(static_cast<std::int64_t>(put.count), std::memory_order_relaxed);
        }
        if (!put.ok()) {
          break;
        }
      }
      if (!got.ok()) {
        break;
      }
    }
  } catch (...) {
    crash::Report(crash::kSiteDpCopy, std::current_exception());
  }
  ++join.ended;
  join.wake.cancel();
}

asio::awaitable<void> waitWoken(Join& join, Clock::time_point until) {
  join.wake.expires_at(until);
  co_await join.wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// A direction that ends wakes the watchdog by cancelling its timer; the loops re-check the count,
// so a wake that came before the wait began is not lost.
asio::awaitable<void> watchdog(Join& join, contracts::ByteStream& client, contracts::ByteStream& node) {
  while (join.ended == 0) {
    co_await waitWoken(join, Clock::time_point::max());
  }
  const Clock::time_point cut = Clock::now() + kSecondDirectionWait;
  while (join.ended < 2 && Clock::now() < cut) {
    co_await waitWoken(join, cut);
  }
  node.Close();
  client.Close();
}

}  // namespace

asio::awaitable<std::vector<std::byte>> peekFirstFlight(contracts::ByteStream& client, std::size_t enough,
                                                        FirstFlightDone done) {
  // Uninitialised for the reason given at copyCounted.
  const auto peek = std::make_unique_for_overwrite<std::byte[]>(kPeekBufferSize);
  const std::span<std::byte> room(peek.get(), kPeekBufferSize);
  std::size_t have = 0;
  client.SetDeadline(Clock::now() + kSniffWait);
  while (have < enough) {
    contracts::IoResult got = co_await client.ReadSome(room.subspan(have));
    have += got.count;
    if (!got.ok() || (got.count > 0 && done && done(room.first(have)))) {
      break;
    }
  }
  client.SetDeadline(std::nullopt);
  co_return std::vector<std::byte>(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(have));
}

asio::awaitable<void> relayBothWays(contracts::ByteStream& client, contracts::ByteStream& node,
                                    std::atomic<std::int64_t>& sent, std::atomic<std::int64_t>& received) {
  Join join(co_await asio::this_coro::executor);
  co_await (copyCounted(client, node, sent, kClientBufferSize, join) &&
            copyCounted(node, client, received, kNodeBufferSize, join) && watchdog(join, client, node));
}

}  // namespace talvex::dataplane
