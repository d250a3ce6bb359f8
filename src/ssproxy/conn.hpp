// SSConn: the client side of one Shadowsocks AEAD stream, layered over any ByteStream (a TCP
// connection, or another layer), and itself a ByteStream that other layers (TLS) can wrap.
//
// Each direction opens with its own random salt, from which the direction's subkey is derived; the
// data then travels in chunks of a sealed two-byte length and a sealed payload of at most 16,383
// bytes, each sealed under the next value of the direction's nonce counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "ssproxy/method.hpp"

namespace talvex::ssproxy {

// Owns the lower stream from construction on; destroying the SSConn destroys it, which is allowed
// only while no operation is in flight (Close first and let running operations finish).
//
// Calls: at most one ReadSome and one Write in flight at a time, all on the lower stream's
// executor. One reader and one writer may run at the same time (the relay copies both ways at
// once): the two directions share nothing mutable, so they need no lock. Close, ShutdownWrite and
// SetDeadline pass straight down and may be called while either operation runs.
//
// Failures:
//  - an error of the lower stream (end of stream, time-out, reset) comes back unchanged;
//  - a length that does not open: "SS 解密封包长度失败: %w" (code kDecryptLengthFailed), which is
//    how a wrong password or method shows when the node answers;
//  - a payload that does not open: "SS 解密载荷失败: %w" (code kDecryptPayloadFailed).
// No byte of a chunk reaches the caller before the chunk's tag has been checked. After a
// decryption failure, and after a write that sent part of a chunk, the direction is unusable: every
// later call returns the same error without touching the lower stream. A read or write that failed
// before anything of its chunk moved (a time-out, say) can simply be retried.
class SSConn final : public contracts::ByteStream {
 public:
  SSConn(std::unique_ptr<contracts::ByteStream> conn, const MethodSpec& method, std::string_view password);
  ~SSConn() override;

  // ByteStream implementation.
  // The first Write sends the salt by itself (even for empty data), then the chunks, up to eight
  // sealed into one lower write (each chunk always whole within one write); the count is the
  // plaintext of the chunks sent.
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override;
  // Returns the plaintext of the next chunks; chunks with an empty payload are skipped.
  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override;
  void ShutdownWrite() override;
  void Close() override;
  void SetDeadline(Deadline deadline) override;

  // The lower stream, for what this layer passes through. Reading or writing it directly while this
  // stream is in use corrupts the stream: this layer reads ahead and frames the writes.
  contracts::ByteStream& Unwrap() noexcept { return *conn_; }

  // The largest payload a chunk carries when writing (0x3FFF); the reader accepts up to 0xFFFF.
  static constexpr std::size_t kMaxPayload = 0x3FFF;

 private:
  asio::awaitable<contracts::Status> sendSalt();
  contracts::Status sealChunk(std::span<const std::byte> payload, std::span<std::byte> chunk);
  asio::awaitable<contracts::Status> readSalt();
  contracts::Status openLength();
  contracts::Result<std::size_t> openPayload(std::span<std::byte> buffer);
  std::size_t buffered() const noexcept { return rFill_ - rPos_; }
  asio::awaitable<std::optional<contracts::Error>> fill(std::size_t count, std::size_t limit);
  void makeRoom(std::size_t limit);
  std::size_t copyBuffered(std::span<std::byte> buffer);

  std::unique_ptr<contracts::ByteStream> conn_;
  MethodSpec method_;
  std::vector<std::byte> masterKey_;
  std::optional<contracts::Error> keyError_;  // libgcrypt could not derive the master key

  // Write direction.
  std::unique_ptr<detail::Aead> wAEAD_;
  std::uint64_t wNonce_ = 0;
  bool saltSent_ = false;
  std::vector<std::byte> wBuf_;                   // salt, then the sealed chunks of one write
  std::optional<contracts::Error> writeFailure_;  // sticky

  // Read direction. rawBuf_ holds what was read ahead from the lower stream: [rPos_, rFill_) is not
  // parsed yet, and [rOff_, rEnd_) is the opened plaintext of the last chunk (rBuf) not yet handed
  // out. rawBuf_ moves its contents only when that plaintext has all been handed out.
  std::unique_ptr<detail::Aead> rAEAD_;
  std::uint64_t rNonce_ = 0;
  bool saltRead_ = false;
  std::vector<std::byte> rawBuf_;
  std::size_t rPos_ = 0;
  std::size_t rFill_ = 0;
  std::size_t rOff_ = 0;
  std::size_t rEnd_ = 0;
  std::optional<std::uint16_t> pendingLength_;   // opened length whose payload has not fully arrived
  std::optional<contracts::Error> readFailure_;  // sticky
};

// Wraps `conn` in a Shadowsocks stream of `method`, with the master key derived from `password`.
// Sends nothing and cannot fail.
std::unique_ptr<SSConn> NewConn(std::unique_ptr<contracts::ByteStream> conn, const MethodSpec& method,
                                std::string_view password);

// The target address the client writes through a new stream before any data, in SOCKS5 form:
// 01 + four bytes for IPv4 (IPv4-mapped IPv6 included), 04 + sixteen bytes for IPv6, otherwise 03,
// a length byte and the host name as given; then the port, big-endian.
// Fails with "目标主机为空", "目标端口无效: %d" (outside 0-65535) or "目标域名过长" (256 bytes or more).
contracts::Result<std::vector<std::byte>> EncodeHostAddress(std::string_view host, int port);

}  // namespace talvex::ssproxy
