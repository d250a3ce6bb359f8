// A loopback echo server on its own thread.
#include "support/echo_server.hpp"

#include <cstddef>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace talvex::test {
namespace {

using asio::ip::tcp;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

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

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), echo(std::move(socket)), asio::detached);
  }
}

}  // namespace

struct EchoServer::Impl {
  asio::io_context io{1};
  std::thread thread;
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {
  tcp::acceptor acceptor(impl_->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, acceptLoop(std::move(acceptor)), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

EchoServer::~EchoServer() {
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace talvex::test
