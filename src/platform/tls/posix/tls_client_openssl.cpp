// TlsClient on OpenSSL: the handshake and the records run in memory buffers that this file moves
// over the ByteStream, so TLS works over any layer (a plain TCP stream, SOCKS5, a Shadowsocks stream).
#include "platform/tls/tls_client.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>

#include "contracts/format.hpp"
#include "platform/tls/errors.hpp"

namespace talvex::platform {
namespace {

using contracts::Error;
using contracts::IoResult;
using contracts::Status;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

constexpr std::size_t kReadChunk = 16 * 1024;

// The reason of the oldest error in OpenSSL's queue of this thread, which is then cleared.
std::string lastSslError(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return std::string(text.data());
}

Error setupError(std::string_view what) {
  return Error(contracts::Format(kTlsSetupFormat, lastSslError(what)), kTlsSetupFailed);
}

bool isAddress(const std::string& name) {
  asio::error_code not_address;
  asio::ip::make_address(name, not_address);
  return !not_address;
}

// Names the server for the handshake: SNI and the name the certificate must carry.
Status nameServer(SSL* ssl, const std::string& server_name) {
  if (isAddress(server_name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server_name.c_str()) != 1) return setupError("set1_ip");
    return Status{};
  }
  if (SSL_set_tlsext_host_name(ssl, server_name.c_str()) != 1) return setupError("SNI");
  // Partial wildcards ("f*.example.com") are not accepted by browsers either.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_set1_host(ssl, server_name.c_str()) != 1) return setupError("set1_host");
  return Status{};
}

// Sends what OpenSSL has written into its outgoing memory buffer.
asio::awaitable<Status> flushOutgoing(contracts::ByteStream& stream, BIO* outgoing) {
  char* data = nullptr;
  const long pending = BIO_get_mem_data(outgoing, &data);
  if (pending <= 0) co_return Status{};
  std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data),
                               reinterpret_cast<const std::byte*>(data) + pending);
  (void)BIO_reset(outgoing);
  IoResult sent = co_await stream.Write(bytes);
  if (!sent.ok()) co_return contracts::Errorf(kTlsTransportFormat, *sent.error);
  co_return Status{};
}

// Moves the next bytes the server sent into OpenSSL's incoming memory buffer.
asio::awaitable<IoResult> readIncoming(contracts::ByteStream& stream, BIO* incoming) {
  std::array<std::byte, kReadChunk> buffer{};
  IoResult got = co_await stream.ReadSome(buffer);
  if (got.ok()) BIO_write(incoming, buffer.data(), static_cast<int>(got.count));
  co_return got;
}

// Why a handshake step failed: the certificate check when that is what stopped it.
Error handshakeFailure(SSL* ssl) {
  const long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) {
    ERR_clear_error();
    return Error(contracts::Format(kTlsVerifyFormat, X509_verify_cert_error_string(verdict)), kTlsVerifyFailed);
  }
  return Error(contracts::Format(kTlsHandshakeFormat, lastSslError("handshake failed")), kTlsHandshakeFailed);
}

Error dataError(std::string_view fallback) {
  return Error(contracts::Format(kTlsDataFormat, lastSslError(fallback)), kTlsDataFailed);
}

// One SSL object with the two memory buffers it owns.
struct Session {
  SslPtr ssl;
  BIO* incoming = nullptr;
  BIO* outgoing = nullptr;
};

contracts::Result<Session> newSession(SSL_CTX* ctx, const std::string& server_name) {
  Session session;
  session.ssl.reset(SSL_new(ctx));
  if (!session.ssl) return setupError("SSL_new");
  session.incoming = BIO_new(BIO_s_mem());
  session.outgoing = BIO_new(BIO_s_mem());
  if (session.incoming == nullptr || session.outgoing == nullptr) {
    BIO_free(session.incoming);
    BIO_free(session.outgoing);
    return setupError("BIO_new");
  }
  SSL_set_bio(session.ssl.get(), session.incoming, session.outgoing);  // the SSL owns both from here
  SSL_set_connect_state(session.ssl.get());
  if (Status named = nameServer(session.ssl.get(), server_name); !named) return std::move(named).error();
  return session;
}

asio::awaitable<Status> runHandshake(contracts::ByteStream& stream, Session& session) {
  SSL* ssl = session.ssl.get();
  for (;;) {
    // OpenSSL's error queue is per thread: the step and the reading of its error happen without
    // suspending in between.
    ERR_clear_error();
    const int step = SSL_do_handshake(ssl);
    const int why = step == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, step);
    std::optional<Error> failure;
    if (why != SSL_ERROR_NONE && why != SSL_ERROR_WANT_READ) failure = handshakeFailure(ssl);
    // Alerts and the last flight go out even when the step failed or finished.
    Status flushed = co_await flushOutgoing(stream, session.outgoing);
    if (failure) co_return std::move(*failure);
    if (!flushed) co_return flushed;
    if (why == SSL_ERROR_NONE) co_return Status{};
    IoResult filled = co_await readIncoming(stream, session.incoming);
    if (!filled.ok()) co_return contracts::Errorf(kTlsTransportFormat, *filled.error);
  }
}

class OpenSslTlsStream final : public TlsStream {
 public:
  OpenSslTlsStream(std::unique_ptr<contracts::ByteStream> lower, Session session)
      : lower_(std::move(lower)), session_(std::move(session)) {}

  // ByteStream implementation.
  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override;
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override;
  void ShutdownWrite() override { lower_->ShutdownWrite(); }
  void Close() override { lower_->Close(); }
  void SetDeadline(Deadline deadline) override { lower_->SetDeadline(deadline); }

  // TlsStream implementation.
  std::uint16_t version() const noexcept override {
    return static_cast<std::uint16_t>(SSL_version(session_.ssl.get()));
  }

 private:
  std::unique_ptr<contracts::ByteStream> lower_;
  Session session_;
  bool ended_ = false;  // close_notify or the end below was seen; every later read reports it
};

asio::awaitable<IoResult> OpenSslTlsStream::ReadSome(std::span<std::byte> buffer) {
  if (buffer.empty()) co_return IoResult{};
  SSL* ssl = session_.ssl.get();
  for (;;) {
    if (ended_) co_return IoResult{0, Error("EOF", contracts::kStreamEndOfFile)};
    ERR_clear_error();
    std::size_t got = 0;
    const int step = SSL_read_ex(ssl, buffer.data(), buffer.size(), &got);
    const int why = step == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, step);
    std::optional<Error> failure;
    if (why == SSL_ERROR_ZERO_RETURN) ended_ = true;
    if (why != SSL_ERROR_NONE && why != SSL_ERROR_WANT_READ && why != SSL_ERROR_ZERO_RETURN) {
      failure = dataError("read failed");
    }
    // Answers to messages after the handshake (a key update) go out before anything else.
    Status flushed = co_await flushOutgoing(*lower_, session_.outgoing);
    if (failure) co_return IoResult{0, std::move(*failure)};
    if (why == SSL_ERROR_NONE) co_return IoResult{got, std::nullopt};
    if (ended_) continue;
    if (!flushed) co_return IoResult{0, std::move(flushed).error()};
    IoResult more = co_await readIncoming(*lower_, session_.incoming);
    if (more.ok()) continue;
    if (!more.error->has(contracts::kStreamEndOfFile)) co_return more;
    // The end below is clean only between records.
    if (BIO_ctrl_pending(session_.incoming) > 0 || SSL_has_pending(ssl) == 1) {
      co_return IoResult{0, Error(contracts::Format(kTlsDataFormat, "EOF inside a record"), kTlsDataFailed)};
    }
    ended_ = true;
  }
}

asio::awaitable<IoResult> OpenSslTlsStream::Write(std::span<const std::byte> data) {
  if (data.empty()) co_return IoResult{};
  ERR_clear_error();
  std::size_t taken = 0;
  // A memory buffer takes all of it at once; the records then go out in one write.
  if (SSL_write_ex(session_.ssl.get(), data.data(), data.size(), &taken) != 1) {
    co_return IoResult{0, dataError("write failed")};
  }
  Status flushed = co_await flushOutgoing(*lower_, session_.outgoing);
  if (!flushed) co_return IoResult{0, std::move(flushed).error()};
  co_return IoResult{taken, std::nullopt};
}

class OpenSslTlsClient final : public TlsClient {
 public:
  explicit OpenSslTlsClient(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}

  // TlsClient implementation.
  asio::awaitable<Status> Handshake(contracts::ByteStream& stream, std::string server_name) override;
  asio::awaitable<contracts::Result<std::unique_ptr<TlsStream>>> Connect(std::unique_ptr<contracts::ByteStream> stream,
                                                                         std::string server_name) override;

 private:
  SslCtxPtr ctx_;
};

asio::awaitable<Status> OpenSslTlsClient::Handshake(contracts::ByteStream& stream, std::string server_name) {
  contracts::Result<Session> session = newSession(ctx_.get(), server_name);
  if (!session) co_return std::move(session).error();
  co_return co_await runHandshake(stream, *session);
}

asio::awaitable<contracts::Result<std::unique_ptr<TlsStream>>> OpenSslTlsClient::Connect(
    std::unique_ptr<contracts::ByteStream> stream, std::string server_name) {
  contracts::Result<Session> session = newSession(ctx_.get(), server_name);
  if (!session) co_return std::move(session).error();
  Status shaken = co_await runHandshake(*stream, *session);
  if (!shaken) co_return std::move(shaken).error();
  co_return std::unique_ptr<TlsStream>(std::make_unique<OpenSslTlsStream>(std::move(stream), std::move(*session)));
}

}  // namespace

contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file, std::uint16_t lowest_version) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return setupError("SSL_CTX_new");
  if (SSL_CTX_set_min_proto_version(ctx.get(), lowest_version) != 1) return setupError("min version");
  // Versions below 1.2 are allowed at all only when asked for, and then the default security
  // level (which refuses their SHA-1 signatures) must give way too.
  if (lowest_version < kTls12) SSL_CTX_set_security_level(ctx.get(), 0);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return setupError("system roots");
  if (!ca_file.empty() && SSL_CTX_load_verify_locations(ctx.get(), ca_file.c_str(), nullptr) != 1) {
    return setupError(ca_file);
  }
  return std::unique_ptr<TlsClient>(std::make_unique<OpenSslTlsClient>(std::move(ctx)));
}

}  // namespace talvex::platform
