// FreeLoopbackPort: a 127.0.0.1 TCP port that was free a moment ago, for a connect that must be
// refused or a port a child program is told to listen on. The port is bound (not listened on), read
// back and let go, so another process may take it before the caller uses it. Header-only, so any
// test binary can use it without linking the support library.
#pragma once

#include <cstdint>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace talvex::test {

inline std::uint16_t FreeLoopbackPort() {
  asio::io_context io;
  const asio::ip::tcp::endpoint any_port(asio::ip::address_v4::loopback(), 0);
  asio::ip::tcp::acceptor acceptor(io);
  acceptor.open(any_port.protocol());
  acceptor.bind(any_port);
  return acceptor.local_endpoint().port();
}

}  // namespace talvex::test
