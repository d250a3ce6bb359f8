// StubSocksNode: a SOCKS5 node on 127.0.0.1 whose conduct after the CONNECT is the test's, for the
// relay's failure cases that no real node shows on demand: one that answers and then stays silent,
// resets mid-stream or never says a word at all.
//
// With a session it answers each connection's greeting (no authentication) and CONNECT request with
// success, records the target asked for, and runs the session on the connection. Without one it
// accepts and never writes a byte. Either way the node then reads the connection to its end and
// closes it, so once its peer is gone the node holds no socket.
//
// It runs its own io_context on its own thread from construction to destruction; the destructor
// stops that thread and drops every connection. The accessors may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace talvex::test {

class StubSocksNode {
 public:
  // Runs on the node's thread once the success reply is sent. It may close or reset the socket.
  using Session = std::function<asio::awaitable<void>(asio::ip::tcp::socket&)>;

  StubSocksNode();  // silent: accepts and never answers
  explicit StubSocksNode(Session session);
  ~StubSocksNode();
  StubSocksNode(const StubSocksNode&) = delete;
  StubSocksNode& operator=(const StubSocksNode&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int Accepted() const;
  // Waits up to `timeout` until `count` CONNECT requests have come; returns the targets of all so
  // far as "host:port" (an IPv6 address in brackets, a name as sent).
  std::vector<std::string> WaitTargets(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// A session that stays silent: the node only reads the connection to its end.
asio::awaitable<void> HoldSilent(asio::ip::tcp::socket& socket);

}  // namespace talvex::test
