// A loopback sink server on its own thread.
#include "support/sink_server.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include "support/stream_checksum.hpp"

namespace talvex::test {

using asio::ip::tcp;

namespace {

// What the connection coroutines report to the test's thread.
struct SinkState {
  std::atomic<std::uint64_t> total{0};
  std::mutex mutex;
  std::condition_variable ended;
  std::deque<SinkServer::Received> finished;  // guarded by mutex
};

constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// `state` outlives every coroutine: the io_context that runs them is declared after it in the same
// Impl, so it is stopped and its frames destroyed first.
asio::awaitable<void> drain(tcp::socket socket, SinkState* state) {
  std::vector<std::byte> buffer(256 * 1024);
  StreamChecksum checksum;
  for (;;) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    checksum.Update(std::span<const std::byte>(buffer.data(), n));
    state->total.fetch_add(n, std::memory_order_relaxed);
    if (error) break;
  }
  {
    std::lock_guard lock(state->mutex);
    state->finished.push_back({checksum.size(), checksum.value()});
  }
  state->ended.notify_all();
}

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, SinkState* state) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), drain(std::move(socket), state), asio::detached);
  }
}

}  // namespace

struct SinkServer::Impl {
  SinkState state;
  asio::io_context io{1};
  std::thread thread;
};

SinkServer::SinkServer() : impl_(std::make_unique<Impl>()) {
  tcp::acceptor acceptor(impl_->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, acceptLoop(std::move(acceptor), &impl_->state), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

SinkServer::~SinkServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::optional<SinkServer::Received> SinkServer::WaitForConnection(std::chrono::milliseconds timeout) {
  SinkState& state = impl_->state;
  std::unique_lock lock(state.mutex);
  if (!state.ended.wait_for(lock, timeout, [&state] { return !state.finished.empty(); })) return std::nullopt;
  Received next = state.finished.front();
  state.finished.pop_front();
  return next;
}

std::uint64_t SinkServer::total_bytes() const { return impl_->state.total.load(std::memory_order_relaxed); }

}  // namespace talvex::test
