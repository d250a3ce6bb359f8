// EchoServer: a TCP server on 127.0.0.1 that sends every byte it receives back to its sender, for
// tests that need a real far end behind a proxy. When a client half-closes, the server finishes
// echoing and half-closes too, so the client reads the end of the stream after its last byte.
//
// It runs its own io_context on its own thread from construction to destruction; the destructor
// stops that thread and drops every connection. Any number of clients at once. Works on every
// platform Asio does.
#pragma once

#include <cstdint>
#include <memory>

namespace talvex::test {

class EchoServer {
 public:
  EchoServer();  // listens on a free port; throws std::system_error when it cannot
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace talvex::test
