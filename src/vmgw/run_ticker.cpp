#include "vmgw/run_ticker.hpp"

#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace talvex::vmgw {

asio::awaitable<void> tickUntilStopped(std::shared_ptr<StopSignal> stop, std::chrono::milliseconds every,
                                       std::function<void()> onTick) {
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the stop callback, which may run on another thread: it only posts the cancel here.
  const auto ticker = std::make_shared<asio::steady_timer>(executor);
  const StopSignal::Token token = stop->OnFire([ticker, executor] {
    asio::post(executor, [ticker] { ticker->cancel(); });
  });
  while (!stop->Fired()) {
    ticker->expires_after(every);
    co_await ticker->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (stop->Fired()) break;
    onTick();
  }
  stop->Forget(token);
}

}  // namespace talvex::vmgw
