// TlsClient: verified TLS client handshakes over any ByteStream, so a node test can check that
// HTTPS works through a SOCKS5 or Shadowsocks stream; and TlsStream, a TLS session that carries
// application data, for HttpGet. One implementation per platform: OpenSSL
// over memory buffers (posix/), Schannel driven by hand (win/). Its own library,
// talvex_platform_tls, so that the rest of the platform package stays free of Asio.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"

namespace talvex::platform {

// TLS versions as the protocol numbers them.
inline constexpr std::uint16_t kTls10 = 0x0301;
inline constexpr std::uint16_t kTls11 = 0x0302;
inline constexpr std::uint16_t kTls12 = 0x0303;
inline constexpr std::uint16_t kTls13 = 0x0304;

// A client TLS session over the stream below it, which it owns. Reads and writes carry application
// data; a close_notify from the server ends reading with kStreamEndOfFile, and so does the end of the
// stream below at a record boundary (servers of close-delimited HTTP answers often skip the alert);
// an end inside a record is an error. Messages after the handshake (TLS 1.3 session tickets, key
// updates, Schannel's renegotiation) are handled inside ReadSome. Deadline, ShutdownWrite and Close
// go to the stream below. The threading rules are those of the stream below; one ReadSome and one
// Write must not run at once (both may have to send).
class TlsStream : public contracts::ByteStream {
 public:
  // The negotiated version (kTls12, kTls13, ...).
  virtual std::uint16_t version() const noexcept = 0;
};

// Shared by all handshakes of a job; Handshake may run concurrently on several streams, from any
// thread. There is deliberately no way to turn verification off.
class TlsClient {
 public:
  virtual ~TlsClient() = default;
  TlsClient() = default;
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // One client handshake over `stream` (borrowed: it must outlive the call) with `server_name` as
  // the server name (sent as SNI when it is a host name, not an address). The server's chain must
  // lead to a trusted root and its certificate must carry that name. Sends no application data,
  // does not close the stream and sets no time limit: the caller puts a deadline on the stream.
  // Failures (platform/tls/errors.hpp): "TLS 证书校验失败: %s" (kTlsVerifyFailed),
  // "TLS 握手失败: %s" (kTlsHandshakeFailed), or "TLS 握手失败: %w" keeping the stream's error (its
  // time-out stays testable).
  virtual asio::awaitable<contracts::Status> Handshake(contracts::ByteStream& stream, std::string server_name) = 0;

  // The same handshake over `stream`, which the session then owns, and the session for its data.
  // Fails as Handshake does; the stream is destroyed with the failure.
  virtual asio::awaitable<contracts::Result<std::unique_ptr<TlsStream>>> Connect(
      std::unique_ptr<contracts::ByteStream> stream, std::string server_name) = 0;
};

// A client that trusts the system's roots and, when `ca_file` is not empty, the roots in that PEM
// file too, and agrees to no version below `lowest_version` (kTls10 to kTls13). Fails with
// "TLS 初始化失败: %s" (kTlsSetupFailed) when the TLS library or the file cannot be set up. Schannel
// offers at most TLS 1.2 (what Windows 7's Schannel knows); OpenSSL up to TLS 1.3.
contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file,
                                                           std::uint16_t lowest_version = kTls12);

}  // namespace talvex::platform
