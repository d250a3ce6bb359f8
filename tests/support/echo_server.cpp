// A loopback echo server on its own thread.
#include "support/echo_server.hpp"

#include <cstddef>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/loopback_server.hpp"
#include "support/no_throw.hpp"

namespace talvex::test {
namespace {

using asio::ip::tcp;

// Owns its socket by value: it outlives the accept loop that spawned it.
asio::awaitable<void> echo(tcp::socket socket) {
  std::vector<std::byte> buffer(64 * 1024);
  for (;;) {
    auto [read_error, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    if (n > 0) {
      auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), kNoThrow);
      if (write_error) co_return;
    }
    if (read_error == asio::error::eof) {
      asio::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (read_error) co_return;
  }
}

}  // namespace

struct EchoServer::Impl {
  LoopbackServer server{echo};
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()), port_(impl_->server.port()) {}

EchoServer::~EchoServer() = default;

}  // namespace talvex::test
