// TlsClient on OpenSSL: the handshake runs in memory buffers that this file moves over the
// ByteStream, so TLS works over any layer (a plain TCP stream, SOCKS5, a Shadowsocks stream).
#include "platform/tls/tls_client.hpp"

#include <array>
#include <cstddef>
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

class OpenSslTlsClient final : public TlsClient {
 public:
  explicit OpenSslTlsClient(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}

  // TlsClient implementation.
  asio::awaitable<Status> Handshake(contracts::ByteStream& stream, std::string server_name) override;

 private:
  SslCtxPtr ctx_;
};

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
asio::awaitable<Status> fillIncoming(contracts::ByteStream& stream, BIO* incoming) {
  std::array<std::byte, kReadChunk> buffer{};
  IoResult got = co_await stream.ReadSome(buffer);
  if (!got.ok()) co_return contracts::Errorf(kTlsTransportFormat, *got.error);
  BIO_write(incoming, buffer.data(), static_cast<int>(got.count));
  co_return Status{};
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

asio::awaitable<Status> OpenSslTlsClient::Handshake(contracts::ByteStream& stream, std::string server_name) {
  SslPtr ssl(SSL_new(ctx_.get()));
  if (!ssl) co_return setupError("SSL_new");
  BIO* incoming = BIO_new(BIO_s_mem());
  BIO* outgoing = BIO_new(BIO_s_mem());
  if (incoming == nullptr || outgoing == nullptr) {
    BIO_free(incoming);
    BIO_free(outgoing);
    co_return setupError("BIO_new");
  }
  SSL_set_bio(ssl.get(), incoming, outgoing);  // the SSL owns both from here
  SSL_set_connect_state(ssl.get());
  if (Status named = nameServer(ssl.get(), server_name); !named) co_return named;

  for (;;) {
    // OpenSSL's error queue is per thread: the step and the reading of its error happen without
    // suspending in between.
    ERR_clear_error();
    const int step = SSL_do_handshake(ssl.get());
    const int why = step == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), step);
    std::optional<Error> failure;
    if (why != SSL_ERROR_NONE && why != SSL_ERROR_WANT_READ) failure = handshakeFailure(ssl.get());
    // Alerts and the last flight go out even when the step failed or finished.
    Status flushed = co_await flushOutgoing(stream, outgoing);
    if (failure) co_return std::move(*failure);
    if (!flushed) co_return flushed;
    if (why == SSL_ERROR_NONE) co_return Status{};
    Status filled = co_await fillIncoming(stream, incoming);
    if (!filled) co_return filled;
  }
}

}  // namespace

contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return setupError("SSL_CTX_new");
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) return setupError("min version");
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return setupError("system roots");
  if (!ca_file.empty() && SSL_CTX_load_verify_locations(ctx.get(), ca_file.c_str(), nullptr) != 1) {
    return setupError(ca_file);
  }
  return std::unique_ptr<TlsClient>(std::make_unique<OpenSslTlsClient>(std::move(ctx)));
}

}  // namespace talvex::platform
