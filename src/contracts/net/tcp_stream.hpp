// TcpStream: the ByteStream of one TCP connection, the bottom layer under every node protocol; and
// DialTcp, which opens one.
//
// Include this header only from network code: it brings in Asio's socket types.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/net/host_lookup.hpp"
#include "contracts/result.hpp"

namespace talvex::contracts {

// Owns its socket. At most one ReadSome and one Write in flight at a time, on the socket's
// executor; one of each may run at once. Close, ShutdownWrite and SetDeadline are called on that
// executor too, also while an operation runs. Destroy the stream only when no operation is in
// flight (Close ends them); a deadline still pending at destruction is harmless.
//
// A deadline is one absolute point for all later reads and writes, as long as it stands: when it
// passes, running operations end with kStreamTimedOut ("i/o timeout") and new ones fail at once,
// until SetDeadline moves or clears it. Without a deadline no timer exists and an operation costs
// nothing beyond the socket call. Close ends running operations with kStreamCancelled. End of
// stream is kStreamEndOfFile ("EOF"), and every read after it returns the same at once; other
// failures name the operation and the system's error in fixed English words, the same on every
// platform ("read tcp: connection reset by peer").
class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket);
  ~TcpStream() override;

  // ByteStream implementation.
  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override;
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override;
  void ShutdownWrite() override;
  void Close() override;
  void SetDeadline(Deadline deadline) override;

  // For the addresses and socket options; operations on it bypass the deadline.
  asio::ip::tcp::socket& socket() noexcept { return socket_; }

 private:
  std::optional<Error> refusal() const;
  Error failure(const asio::error_code& error, std::string_view operation, std::uint64_t timeouts_at_start) const;
  void onDeadline(std::uint64_t generation);

  asio::ip::tcp::socket socket_;
  Deadline deadline_;
  std::unique_ptr<asio::steady_timer> timer_;  // made by the first SetDeadline
  std::shared_ptr<char> alive_;                // the timer's handler checks it before touching `this`
  std::uint64_t generation_ = 0;               // which SetDeadline the pending wait belongs to
  std::uint64_t timeouts_ = 0;                 // how often a deadline has cancelled the socket
  bool closed_ = false;
  bool endOfStream_ = false;  // a read saw the peer's end; every later read reports it at once
};

// Resolves `host` through `lookup` and connects to the first of its addresses that accepts, giving
// up at `deadline` when one is given ("dial tcp <host:port>: i/o timeout", kStreamTimedOut). An IPv4
// or IPv6 literal is dialled as it stands, without `lookup`. The deadline bounds the lookup too: it
// runs through LookUpDetached, so a lookup that never answers is left behind at the deadline, on the
// awaiting coroutine's executor, which must outlive it. Other failures read "dial tcp <host:port>:
// <reason>". The stream has TCP_NODELAY set and no deadline.
asio::awaitable<Result<std::unique_ptr<TcpStream>>> DialTcp(asio::any_io_executor executor, std::string_view host,
                                                            std::uint16_t port, ByteStream::Deadline deadline,
                                                            HostLookup lookup = LookUpWithSystem);

}  // namespace talvex::contracts
