// TcpTestStream: the plainest ByteStream over a connected TCP socket, so interop tests can run the
// protocol layers against real peers before (and independently of) the product's own transport.
// End of stream reads as kStreamEndOfFile; other socket errors carry their system message and code
// 0. SetDeadline is recorded and ignored: test::RunCoro's limit stands in for it.
//
// The stream owns its socket. Awaited operations must finish before the stream is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"

namespace talvex::test {

class TcpTestStream final : public contracts::ByteStream {
 public:
  explicit TcpTestStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  // Connects to 127.0.0.1:`port` on the calling coroutine's executor; throws std::system_error.
  static asio::awaitable<std::unique_ptr<TcpTestStream>> ConnectLoopback(std::uint16_t port) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
    co_return std::make_unique<TcpTestStream>(std::move(socket));
  }

  // ByteStream implementation.
  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    if (buffer.empty()) {
      co_return contracts::IoResult{};
    }
    auto [error, n] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), kNoThrow);
    co_return contracts::IoResult{n, toError(error)};
  }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override {
    auto [error, n] = co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()), kNoThrow);
    co_return contracts::IoResult{n, toError(error)};
  }
  void ShutdownWrite() override {
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
  void Close() override {
    asio::error_code ignored;
    socket_.close(ignored);
  }
  void SetDeadline(Deadline deadline) override { deadline_ = deadline; }

 private:
  static constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

  static std::optional<contracts::Error> toError(const asio::error_code& error) {
    if (!error) {
      return std::nullopt;
    }
    if (error == asio::error::eof) {
      return contracts::Error("EOF", contracts::kStreamEndOfFile);
    }
    return contracts::Error(error.message());
  }

  asio::ip::tcp::socket socket_;
  Deadline deadline_;
};

}  // namespace talvex::test
