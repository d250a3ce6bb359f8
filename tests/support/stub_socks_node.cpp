// A scripted SOCKS5 node on its own thread.
#include "support/stub_socks_node.hpp"

#include <array>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/loopback_server.hpp"
#include "support/no_throw.hpp"

namespace talvex::test {

using asio::ip::tcp;

namespace {


struct NodeState {
  explicit NodeState(StubSocksNode::Session s) : session(std::move(s)) {}
  StubSocksNode::Session session;  // empty for a silent node
  std::mutex mutex;
  std::condition_variable changed;
  int accepted = 0;
  std::vector<std::string> targets;
};

asio::awaitable<bool> readExactly(tcp::socket& socket, std::span<std::uint8_t> into) {
  auto [error, n] = co_await asio::async_read(socket, asio::buffer(into.data(), into.size()), kNoThrow);
  co_return !error;
}

// Greeting and CONNECT request in; "05 00" and a success reply out. The target, or empty when the
// client broke off.
asio::awaitable<std::string> answerHandshake(tcp::socket& socket) {
  std::array<std::uint8_t, 2> greeting{};  // VER, NMETHODS
  std::array<std::uint8_t, 255> methods{};
  if (!co_await readExactly(socket, greeting) || !co_await readExactly(socket, std::span(methods).first(greeting[1]))) {
    co_return std::string();
  }
  const std::array<std::uint8_t, 2> choice = {0x05, 0x00};  // VER, METHOD no authentication
  co_await asio::async_write(socket, asio::buffer(choice), kNoThrow);
  std::array<std::uint8_t, 4> head{};  // VER, CMD, RSV, ATYP
  if (!co_await readExactly(socket, head)) co_return std::string();
  std::string host;
  if (head[3] == 0x01) {
    asio::ip::address_v4::bytes_type ip{};
    if (!co_await readExactly(socket, ip)) co_return std::string();
    host = asio::ip::address_v4(ip).to_string();
  } else if (head[3] == 0x04) {
    asio::ip::address_v6::bytes_type ip{};
    if (!co_await readExactly(socket, ip)) co_return std::string();
    host = "[" + asio::ip::address_v6(ip).to_string() + "]";
  } else {
    std::array<std::uint8_t, 1> length{};
    std::array<std::uint8_t, 255> name{};
    if (!co_await readExactly(socket, length) || !co_await readExactly(socket, std::span(name).first(length[0]))) {
      co_return std::string();
    }
    host.assign(name.begin(), name.begin() + length[0]);
  }
  std::array<std::uint8_t, 2> port{};
  if (!co_await readExactly(socket, port)) co_return std::string();
  // VER, REP succeeded, RSV, ATYP IPv4, BND.ADDR 0.0.0.0, BND.PORT 0
  const std::array<std::uint8_t, 10> reply = {0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  co_await asio::async_write(socket, asio::buffer(reply), kNoThrow);
  co_return host + ":" + std::to_string((port[0] << 8) | port[1]);
}

// Owns its socket by value; `state` outlives it (see Impl).
asio::awaitable<void> serve(tcp::socket socket, NodeState* state) {
  if (state->session) {
    std::string target = co_await answerHandshake(socket);
    if (!target.empty()) {
      {
        std::lock_guard lock(state->mutex);
        state->targets.push_back(std::move(target));
      }
      state->changed.notify_all();
      co_await state->session(socket);
    }
  }
  co_await HoldSilent(socket);
}

}  // namespace

asio::awaitable<void> HoldSilent(tcp::socket& socket) {
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    if (error) break;
  }
  asio::error_code ignored;
  socket.close(ignored);
}

// The server is declared after the state, so its frames, which point at the state, go first. A
// connection counts as accepted before its coroutine first runs.
struct StubSocksNode::Impl {
  explicit Impl(Session session) : state(std::move(session)) {}

  NodeState state;
  LoopbackServer server{[state = &state](tcp::socket socket) {
    {
      std::lock_guard lock(state->mutex);
      ++state->accepted;
    }
    return serve(std::move(socket), state);
  }};
};

StubSocksNode::StubSocksNode() : StubSocksNode(Session()) {}

// The session is in place before the server exists: nothing can be accepted before it is.
StubSocksNode::StubSocksNode(Session session)
    : impl_(std::make_unique<Impl>(std::move(session))), port_(impl_->server.port()) {}

StubSocksNode::~StubSocksNode() = default;

int StubSocksNode::Accepted() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.accepted;
}

std::vector<std::string> StubSocksNode::WaitTargets(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->state.mutex);
  impl_->state.changed.wait_for(lock, timeout, [&] { return impl_->state.targets.size() >= count; });
  return impl_->state.targets;
}

}  // namespace talvex::test
