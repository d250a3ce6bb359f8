// A loopback sink server on its own thread.
#include "support/sink_server.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include "support/loopback_server.hpp"
#include "support/no_throw.hpp"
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


// `state` outlives every coroutine: the server that runs them is declared after it in the same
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

}  // namespace

struct SinkServer::Impl {
  SinkState state;
  LoopbackServer server{[state = &state](tcp::socket socket) { return drain(std::move(socket), state); }};
};

SinkServer::SinkServer() : impl_(std::make_unique<Impl>()), port_(impl_->server.port()) {}

SinkServer::~SinkServer() = default;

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
