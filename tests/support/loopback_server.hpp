// LoopbackServer: what the loopback test servers (EchoServer, SinkServer, StubSocksNode) share: a
// TCP acceptor on a free 127.0.0.1 port, an accept loop that hands every connection to the server's
// handler, and one io_context run by the server's own thread from construction to Stop().
//
// The handler is called on the server's thread with each accepted socket, and the coroutine it
// returns is spawned detached there. Stop() (and the destructor) stops the io_context, joins the
// thread and destroys every connection's coroutine frame before it returns, so a handler may point
// at state that its owner declares before the LoopbackServer. Works on every platform Asio does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace talvex::test {

class LoopbackServer {
 public:
  using Handler = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

  // Listens on a free port and starts the thread; throws std::system_error when it cannot listen.
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the thread and drops every connection; safe to call twice.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvex::test
