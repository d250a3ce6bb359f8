// ByteStream: the one asynchronous byte-stream interface that every protocol layer implements and
// wraps. A TCP connection, the Shadowsocks AEAD stream and a TLS session all look alike to their
// users, so layers stack in any order at run time and the relay only ever sees the top stream.
//
// Include this header only from network code: it brings in Asio's coroutine types.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include <asio/awaitable.hpp>

#include "contracts/error.hpp"

namespace talvex::contracts {

// Codes a caller may branch on; every other stream failure carries code 0 and its message.
enum StreamErrorCode : int {
  kStreamEndOfFile = 0x5301,  // the peer finished sending (a clean close)
  kStreamTimedOut = 0x5302,   // the deadline passed before the operation completed
  kStreamCancelled = 0x5303,  // Close() was called while the operation ran
};

// The outcome of one read or write: how many bytes moved, and the error that stopped it, if any.
// A write that fails part way reports the bytes that were sent before the failure.
struct IoResult {
  std::size_t count = 0;
  std::optional<Error> error;

  bool ok() const noexcept { return !error.has_value(); }
};

class ByteStream {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  virtual ~ByteStream() = default;
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads at least one byte into `buffer` (an empty buffer returns 0 at once). End of stream is an
  // error with kStreamEndOfFile.
  virtual asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) = 0;
  // Writes all of `data`, or fails.
  virtual asio::awaitable<IoResult> Write(std::span<const std::byte> data) = 0;
  // Sends the end of the stream in the write direction, when the transport can (TCP half-close).
  virtual void ShutdownWrite() = 0;
  // Closes the transport; pending operations complete with an error. Safe to call more than once.
  virtual void Close() = 0;
  // A deadline for every later read and write until changed; nullopt clears it. Layers pass it down.
  virtual void SetDeadline(Deadline deadline) = 0;
};

}  // namespace talvex::contracts
