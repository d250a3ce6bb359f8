// A connect made the way a process under the driver makes it, for tests that play that process
// against the relay: a client socket bound to a loopback port, the connect announced from that port
// (to a fake driver's handler table, or to the stand-in driver under Wine), then the socket
// connected to the loopback port the announcement rewrote it to. Asio only, so it serves on every
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace talvex::dataplane::test {

// Announces a connect from loopback port `localPort` and returns the loopback port it was rewritten
// to, or nothing when it was not redirected.
using AnnounceConnect = std::function<std::optional<std::uint16_t>(std::uint16_t localPort)>;

// A client socket on a free loopback port, not connected yet. Throws std::system_error.
inline asio::ip::tcp::socket BoundLoopbackClient(const asio::any_io_executor& executor) {
  using asio::ip::tcp;
  tcp::socket socket(executor);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return socket;
}

// Announces and connects on `io`, for a test that then talks over the socket with blocking calls.
// Throws std::system_error when the connect was not redirected or failed.
inline asio::ip::tcp::socket ConnectThroughRelay(asio::io_context& io, const AnnounceConnect& announce) {
  asio::ip::tcp::socket socket = BoundLoopbackClient(io.get_executor());
  const std::optional<std::uint16_t> relayPort = announce(socket.local_endpoint().port());
  if (!relayPort) {
    throw std::system_error(asio::error::connection_refused, "the connect was not redirected");
  }
  socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), *relayPort));
  return socket;
}

struct RelayAnswer {
  std::string answer;        // what was read back
  asio::error_code endedBy;  // the failed connect, or how the read ended
};

// Announces, connects, writes `request` (if any) and reads until `expect` bytes came or the
// connection ended. Both fields stay empty when the connect was not redirected.
inline asio::awaitable<RelayAnswer> ExchangeThroughRelay(AnnounceConnect announce, std::string request,
                                                         std::size_t expect) {
  auto noThrow = asio::experimental::as_tuple(asio::use_awaitable);
  asio::ip::tcp::socket socket = BoundLoopbackClient(co_await asio::this_coro::executor);
  const std::optional<std::uint16_t> relayPort = announce(socket.local_endpoint().port());
  RelayAnswer result;
  if (!relayPort) {
    co_return result;
  }
  auto [connectError] =
      co_await socket.async_connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), *relayPort), noThrow);
  if (connectError) {
    result.endedBy = connectError;
    co_return result;
  }
  if (!request.empty()) {
    co_await asio::async_write(socket, asio::buffer(request), noThrow);
  }
  result.answer.resize(expect);
  auto [readError, n] = co_await asio::async_read(socket, asio::buffer(result.answer), noThrow);
  result.answer.resize(n);
  result.endedBy = readError;
  co_return result;
}

}  // namespace talvex::dataplane::test
