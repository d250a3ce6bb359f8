// The accept loop and thread of the loopback test servers.
#include "support/loopback_server.hpp"

#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "support/no_throw.hpp"

namespace talvex::test {
namespace {

using asio::ip::tcp;

// `handler` lives in the Impl, whose io_context is stopped and destroyed before it.
asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, const LoopbackServer::Handler* handler) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), (*handler)(std::move(socket)), asio::detached);
  }
}

}  // namespace

struct LoopbackServer::Impl {
  Handler handler;
  asio::io_context io{1};
  std::thread thread;
};

LoopbackServer::LoopbackServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  tcp::acceptor acceptor(impl_->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, acceptLoop(std::move(acceptor), &impl_->handler), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Stop() {
  if (!impl_) return;
  impl_->io.stop();
  impl_->thread.join();
  // Destroying the io_context destroys the frames of the connections it still holds.
  impl_.reset();
}

}  // namespace talvex::test
