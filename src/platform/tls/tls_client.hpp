// TlsClient: verified TLS client handshakes over any ByteStream, so a node test can check that
// HTTPS works through a SOCKS5 or Shadowsocks stream. One implementation per platform: OpenSSL
// over memory buffers (posix/), Schannel driven by hand (win/). Its own library,
// talvex_platform_tls, so that the rest of the platform package stays free of Asio.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"

namespace talvex::platform {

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
};

// A client that trusts the system's roots and, when `ca_file` is not empty, the roots in that PEM
// file too. Fails with "TLS 初始化失败: %s" (kTlsSetupFailed) when the TLS library or the file
// cannot be set up.
contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file);

}  // namespace talvex::platform
