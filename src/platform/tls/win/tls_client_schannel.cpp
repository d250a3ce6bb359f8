// TlsClient on Schannel, driven by hand: InitializeSecurityContextW consumes and produces the
// handshake's bytes, which this file moves over the ByteStream; the server's chain is then checked
// with the system's SSL policy for the server name. Records after it go through EncryptMessage and
// DecryptMessage. Every Win32 call of the TLS client is here.
#include "platform/tls/tls_client.hpp"

#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/tls/errors.hpp"

namespace talvex::platform {
namespace {

using contracts::Error;
using contracts::IoResult;
using contracts::Status;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemEnd = "-----END CERTIFICATE-----";

Error setupError(std::string_view call, unsigned long code) {
  return Error(contracts::Format(kTlsSetupFormat, contracts::Format("%s 0x%08X", call, code)), kTlsSetupFailed);
}

Error handshakeError(std::string_view call, unsigned long code) {
  return Error(contracts::Format(kTlsHandshakeFormat, contracts::Format("%s 0x%08X", call, code)),
               kTlsHandshakeFailed);
}

// The verdict of the SSL chain policy in the words OpenSSL uses where there is one.
std::string verdictText(unsigned long code) {
  switch (static_cast<HRESULT>(code)) {
    case CERT_E_CN_NO_MATCH: return "hostname mismatch";
    case CERT_E_UNTRUSTEDROOT: return "unable to get local issuer certificate";
    case CERT_E_CHAINING: return "unable to get issuer certificate";
    case CERT_E_EXPIRED: return "certificate has expired";
    case CERT_E_WRONG_USAGE: return "unsupported certificate purpose";
    case CRYPT_E_REVOKED: return "certificate revoked";
    default: return contracts::Format("certificate error 0x%08X", code);
  }
}

Error verifyError(unsigned long code) {
  return Error(contracts::Format(kTlsVerifyFormat, verdictText(code)), kTlsVerifyFailed);
}

// Owners of the handles, so no error path has to free them by hand.
struct CredentialsFree {
  void operator()(CredHandle* handle) const noexcept {
    FreeCredentialsHandle(handle);  // https://learn.microsoft.com/windows/win32/api/sspi/nf-sspi-freecredentialshandle
    delete handle;
  }
};
using Credentials = std::unique_ptr<CredHandle, CredentialsFree>;

struct StoreClose {
  void operator()(void* store) const noexcept { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

struct CertificateFree {
  void operator()(const CERT_CONTEXT* cert) const noexcept { CertFreeCertificateContext(cert); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const noexcept { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// One security context; deleted with the handshake, whatever its outcome.
class SecurityContext {
 public:
  SecurityContext() = default;
  ~SecurityContext() {
    if (valid_) DeleteSecurityContext(&handle_);  // https://learn.microsoft.com/windows/win32/api/sspi/nf-sspi-deletesecuritycontext
  }
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  CtxtHandle* get() noexcept { return valid_ ? &handle_ : nullptr; }
  CtxtHandle* out() noexcept { return &handle_; }
  void made() noexcept { valid_ = true; }

 private:
  CtxtHandle handle_{};
  bool valid_ = false;
};

// A token the security package allocated (ISC_REQ_ALLOCATE_MEMORY).
struct ContextBufferFree {
  void operator()(void* buffer) const noexcept { FreeContextBuffer(buffer); }
};

// The roots of a PEM file in a memory store.
contracts::Result<Store> loadRoots(const std::string& ca_file) {
  std::ifstream in(std::filesystem::path(std::u8string(ca_file.begin(), ca_file.end())), std::ios::binary);
  if (!in) return setupError("open CA file", 0);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certopenstore
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return setupError("CertOpenStore", GetLastError());
  std::size_t added = 0;
  for (std::size_t at = pem.find(kPemBegin); at != std::string::npos; at = pem.find(kPemBegin, at + 1)) {
    const std::size_t end = pem.find(kPemEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kPemEnd.size() - at);
    DWORD size = 0;
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-cryptstringtobinarya
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr)) {
      continue;
    }
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certaddencodedcertificatetostore
    if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      ++added;
    }
  }
  if (added == 0) return setupError("no certificate in CA file", 0);
  return store;
}

// The client protocols from `lowest` up to TLS 1.2: Windows 7's Schannel knows no TLS 1.3, and
// SCHANNEL_CRED refuses it on the systems that do.
DWORD enabledProtocols(std::uint16_t lowest) {
  DWORD protocols = SP_PROT_TLS1_2_CLIENT;
  if (lowest <= kTls11) protocols |= SP_PROT_TLS1_1_CLIENT;
  if (lowest <= kTls10) protocols |= SP_PROT_TLS1_0_CLIENT;
  return protocols;
}

contracts::Result<Credentials> acquireCredentials(std::uint16_t lowest) {
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  // Windows 7 offers TLS 1.2 to servers only when asked; the chain is checked below by hand, with
  // the extra roots of the settings, so Schannel's own check is switched off in its favour.
  cred.grbitEnabledProtocols = enabledProtocols(lowest);
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  auto handle = std::make_unique<CredHandle>();
  TimeStamp expiry{};
  // https://learn.microsoft.com/windows/win32/secauthn/acquirecredentialshandle--schannel
  const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                                           SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
                                                           handle.get(), &expiry);
  if (status != SEC_E_OK) return setupError("AcquireCredentialsHandleW", static_cast<unsigned long>(status));
  return Credentials(handle.release());
}

class SchannelTlsClient final : public TlsClient {
 public:
  SchannelTlsClient(Credentials credentials, Store extra_roots)
      : credentials_(std::move(credentials)), extraRoots_(std::move(extra_roots)) {}

  // TlsClient implementation.
  asio::awaitable<Status> Handshake(contracts::ByteStream& stream, std::string server_name) override;
  asio::awaitable<contracts::Result<std::unique_ptr<TlsStream>>> Connect(std::unique_ptr<contracts::ByteStream> stream,
                                                                         std::string server_name) override;

 private:
  // The handshake over `stream` into `context`; what the server sent beyond it stays in `incoming`.
  asio::awaitable<Status> runHandshake(contracts::ByteStream& stream, const std::wstring& name,
                                       SecurityContext& context, std::vector<std::byte>& incoming);
  Status verifyChain(CtxtHandle* context, const std::wstring& server_name) const;
  bool isExtraRoot(const CERT_CHAIN_CONTEXT* chain) const;

  Credentials credentials_;  // shared by every handshake; Schannel allows concurrent contexts on it
  Store extraRoots_;         // null without a CA file
};

asio::awaitable<Status> sendToken(contracts::ByteStream& stream, const SecBuffer& token) {
  if (token.pvBuffer == nullptr || token.cbBuffer == 0) co_return Status{};
  const auto* data = static_cast<const std::byte*>(token.pvBuffer);
  IoResult sent = co_await stream.Write(std::span<const std::byte>(data, token.cbBuffer));
  if (!sent.ok()) co_return contracts::Errorf(kTlsTransportFormat, *sent.error);
  co_return Status{};
}

// The next bytes from the stream, appended to `incoming`; the stream's error as it is.
asio::awaitable<IoResult> appendMore(contracts::ByteStream& stream, std::vector<std::byte>& incoming) {
  std::array<std::byte, kReadChunk> buffer{};
  IoResult got = co_await stream.ReadSome(buffer);
  if (got.ok()) incoming.insert(incoming.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
  co_return got;
}

asio::awaitable<Status> readMore(contracts::ByteStream& stream, std::vector<std::byte>& incoming) {
  IoResult got = co_await appendMore(stream, incoming);
  if (!got.ok()) co_return contracts::Errorf(kTlsTransportFormat, *got.error);
  co_return Status{};
}

// After an InitializeSecurityContextW call over `incoming`: what it did not consume (the tail that
// `extra`, its second input buffer, reports) belongs to the next message, and without such a tail it
// consumed everything, unless `unconsumed` says it took none of it.
void dropConsumed(std::vector<std::byte>& incoming, const SecBuffer& extra, bool unconsumed) {
  if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= incoming.size()) {
    incoming.erase(incoming.begin(), incoming.end() - static_cast<std::ptrdiff_t>(extra.cbBuffer));
  } else if (!unconsumed) {
    incoming.clear();
  }
}

std::wstring wideName(const std::string& server_name) {
  const std::u16string name16 = contracts::Utf8ToUtf16(server_name);
  return std::wstring(name16.begin(), name16.end());
}

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

asio::awaitable<Status> SchannelTlsClient::runHandshake(contracts::ByteStream& stream, const std::wstring& name,
                                                        SecurityContext& context, std::vector<std::byte>& incoming) {
  bool first = true;
  for (;;) {
    SecBuffer in_buffers[2] = {
        {static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN, incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in_buffers};
    SecBuffer out_buffers[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out_buffers};
    ULONG attributes = 0;
    TimeStamp expiry{};
    // https://learn.microsoft.com/windows/win32/secauthn/initializesecuritycontext--schannel
    const SECURITY_STATUS status = InitializeSecurityContextW(
        credentials_.get(), context.get(), const_cast<wchar_t*>(name.c_str()), kContextFlags, 0, 0,
        first ? nullptr : &in_desc, 0, context.out(), &out_desc, &attributes, &expiry);
    if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) context.made();
    first = false;
    const std::unique_ptr<void, ContextBufferFree> token(out_buffers[0].pvBuffer);

    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (Status more = co_await readMore(stream, incoming); !more) co_return more;
      continue;
    }
    // Alerts go out on failure too, so the server learns why.
    Status sent = co_await sendToken(stream, out_buffers[0]);
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS) {
      co_return handshakeError("InitializeSecurityContextW", static_cast<unsigned long>(status));
    }
    if (!sent) co_return sent;
    // Incomplete credentials: the same input goes to the next call.
    dropConsumed(incoming, in_buffers[1], status == SEC_I_INCOMPLETE_CREDENTIALS);
    if (status == SEC_E_OK) co_return verifyChain(context.get(), name);
    if (status == SEC_I_CONTINUE_NEEDED && incoming.empty()) {
      if (Status more = co_await readMore(stream, incoming); !more) co_return more;
    }
  }
}

asio::awaitable<Status> SchannelTlsClient::Handshake(contracts::ByteStream& stream, std::string server_name) {
  SecurityContext context;
  std::vector<std::byte> incoming;
  co_return co_await runHandshake(stream, wideName(server_name), context, incoming);
}

Error dataError(std::string_view call, unsigned long code) {
  return Error(contracts::Format(kTlsDataFormat, contracts::Format("%s 0x%08X", call, code)), kTlsDataFailed);
}

std::uint16_t versionOf(DWORD protocol) {
  if ((protocol & SP_PROT_TLS1_3_CLIENT) != 0) return kTls13;
  if ((protocol & SP_PROT_TLS1_2_CLIENT) != 0) return kTls12;
  if ((protocol & SP_PROT_TLS1_1_CLIENT) != 0) return kTls11;
  if ((protocol & SP_PROT_TLS1_0_CLIENT) != 0) return kTls10;
  return 0;
}

class SchannelTlsStream final : public TlsStream {
 public:
  SchannelTlsStream(std::unique_ptr<contracts::ByteStream> lower, std::unique_ptr<SecurityContext> context,
                    std::vector<std::byte> incoming, SecPkgContext_StreamSizes sizes, std::uint16_t version,
                    CredHandle* credentials, std::wstring name)
      : lower_(std::move(lower)),
        context_(std::move(context)),
        incoming_(std::move(incoming)),
        sizes_(sizes),
        version_(version),
        credentials_(credentials),
        name_(std::move(name)) {}

  // ByteStream implementation.
  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override;
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override;
  void ShutdownWrite() override { lower_->ShutdownWrite(); }
  void Close() override { lower_->Close(); }
  void SetDeadline(Deadline deadline) override { lower_->SetDeadline(deadline); }

  // TlsStream implementation.
  std::uint16_t version() const noexcept override { return version_; }

 private:
  asio::awaitable<Status> renegotiate();

  std::unique_ptr<contracts::ByteStream> lower_;
  std::unique_ptr<SecurityContext> context_;
  std::vector<std::byte> incoming_;  // records not yet decrypted
  std::vector<std::byte> plain_;     // decrypted and not yet read
  std::size_t plainTaken_ = 0;
  SecPkgContext_StreamSizes sizes_;
  std::uint16_t version_;
  CredHandle* credentials_;  // the client's, which outlives its streams
  std::wstring name_;
  bool ended_ = false;
};

// Messages after the handshake (a TLS 1.3 ticket or key update, a renegotiation request) go back
// through InitializeSecurityContextW; what it answers is sent, what it leaves is the next record.
asio::awaitable<Status> SchannelTlsStream::renegotiate() {
  SecBuffer in_buffers[2] = {
      {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
      {0, SECBUFFER_EMPTY, nullptr},
  };
  SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in_buffers};
  SecBuffer out_buffers[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out_buffers};
  ULONG attributes = 0;
  TimeStamp expiry{};
  const SECURITY_STATUS status =
      InitializeSecurityContextW(credentials_, context_->get(), const_cast<wchar_t*>(name_.c_str()), kContextFlags, 0,
                                 0, &in_desc, 0, nullptr, &out_desc, &attributes, &expiry);
  const std::unique_ptr<void, ContextBufferFree> token(out_buffers[0].pvBuffer);
  Status sent = co_await sendToken(*lower_, out_buffers[0]);
  if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_E_INCOMPLETE_MESSAGE) {
    co_return dataError("InitializeSecurityContextW", static_cast<unsigned long>(status));
  }
  if (!sent) co_return sent;
  // An incomplete message stays whole until the rest of it arrives.
  dropConsumed(incoming_, in_buffers[1], status == SEC_E_INCOMPLETE_MESSAGE);
  co_return Status{};
}

asio::awaitable<IoResult> SchannelTlsStream::ReadSome(std::span<std::byte> buffer) {
  if (buffer.empty()) co_return IoResult{};
  for (;;) {
    if (plainTaken_ < plain_.size()) {
      const std::size_t count = std::min(buffer.size(), plain_.size() - plainTaken_);
      std::copy_n(plain_.begin() + static_cast<std::ptrdiff_t>(plainTaken_), count, buffer.begin());
      plainTaken_ += count;
      co_return IoResult{count, std::nullopt};
    }
    if (ended_) co_return IoResult{0, Error("EOF", contracts::kStreamEndOfFile)};
    SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    if (!incoming_.empty()) {
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      // https://learn.microsoft.com/windows/win32/secauthn/decryptmessage--schannel
      status = DecryptMessage(context_->get(), &desc, 0, nullptr);
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      IoResult more = co_await appendMore(*lower_, incoming_);
      if (more.ok()) continue;
      if (!more.error->has(contracts::kStreamEndOfFile)) co_return more;
      // The end below is clean only between records.
      if (!incoming_.empty()) {
        co_return IoResult{0, Error(contracts::Format(kTlsDataFormat, "EOF inside a record"), kTlsDataFailed)};
      }
      ended_ = true;
      continue;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
      co_return IoResult{0, dataError("DecryptMessage", static_cast<unsigned long>(status))};
    }
    // Decryption happens in place: the plain text and the rest both point into incoming_.
    std::vector<std::byte> plain;
    std::vector<std::byte> extra;
    for (const SecBuffer& part : buffers) {
      const auto* bytes = static_cast<const std::byte*>(part.pvBuffer);
      if (part.BufferType == SECBUFFER_DATA && bytes != nullptr) plain.assign(bytes, bytes + part.cbBuffer);
      if (part.BufferType == SECBUFFER_EXTRA && bytes != nullptr) extra.assign(bytes, bytes + part.cbBuffer);
    }
    incoming_ = std::move(extra);
    plain_ = std::move(plain);
    plainTaken_ = 0;
    if (status == SEC_I_CONTEXT_EXPIRED) ended_ = true;  // close_notify
    if (status == SEC_I_RENEGOTIATE) {
      if (Status handled = co_await renegotiate(); !handled) co_return IoResult{0, std::move(handled).error()};
    }
  }
}

asio::awaitable<IoResult> SchannelTlsStream::Write(std::span<const std::byte> data) {
  std::size_t sent = 0;
  std::vector<std::byte> record;
  while (sent < data.size()) {
    const std::size_t count = std::min<std::size_t>(data.size() - sent, sizes_.cbMaximumMessage);
    record.assign(sizes_.cbHeader + count + sizes_.cbTrailer, std::byte{0});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(sent), count, record.begin() + sizes_.cbHeader);
    SecBuffer buffers[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(count), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + count},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    // https://learn.microsoft.com/windows/win32/secauthn/encryptmessage--schannel
    const SECURITY_STATUS status = EncryptMessage(context_->get(), 0, &desc, 0);
    if (status != SEC_E_OK) co_return IoResult{sent, dataError("EncryptMessage", static_cast<unsigned long>(status))};
    const std::size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    IoResult wrote = co_await lower_->Write(std::span<const std::byte>(record.data(), length));
    if (!wrote.ok()) co_return IoResult{sent, std::move(wrote.error)};
    sent += count;
  }
  co_return IoResult{sent, std::nullopt};
}

asio::awaitable<contracts::Result<std::unique_ptr<TlsStream>>> SchannelTlsClient::Connect(
    std::unique_ptr<contracts::ByteStream> stream, std::string server_name) {
  const std::wstring name = wideName(server_name);
  auto context = std::make_unique<SecurityContext>();
  std::vector<std::byte> incoming;
  Status shaken = co_await runHandshake(*stream, name, *context, incoming);
  if (!shaken) co_return std::move(shaken).error();
  SecPkgContext_StreamSizes sizes{};
  SECURITY_STATUS got = QueryContextAttributesW(context->get(), SECPKG_ATTR_STREAM_SIZES, &sizes);
  if (got != SEC_E_OK) co_return handshakeError("QueryContextAttributesW", static_cast<unsigned long>(got));
  SecPkgContext_ConnectionInfo info{};
  got = QueryContextAttributesW(context->get(), SECPKG_ATTR_CONNECTION_INFO, &info);
  if (got != SEC_E_OK) co_return handshakeError("QueryContextAttributesW", static_cast<unsigned long>(got));
  co_return std::unique_ptr<TlsStream>(std::make_unique<SchannelTlsStream>(
      std::move(stream), std::move(context), std::move(incoming), sizes, versionOf(info.dwProtocol),
      credentials_.get(), name));
}

Status SchannelTlsClient::verifyChain(CtxtHandle* context, const std::wstring& server_name) const {
  const CERT_CONTEXT* raw = nullptr;
  // https://learn.microsoft.com/windows/win32/secauthn/querycontextattributes--schannel
  const SECURITY_STATUS got = QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw);
  if (got != SEC_E_OK || raw == nullptr) {
    return handshakeError("QueryContextAttributesW", static_cast<unsigned long>(got));
  }
  const Certificate server(raw);

  // The chain may draw on the certificates the server sent and on the extra roots.
  Store pool(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!pool) return setupError("CertOpenStore", GetLastError());
  if (server->hCertStore != nullptr) CertAddStoreToCollection(pool.get(), server->hCertStore, 0, 0);
  if (extraRoots_) CertAddStoreToCollection(pool.get(), extraRoots_.get(), 0, 0);

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certgetcertificatechain
  if (!CertGetCertificateChain(nullptr, server.get(), nullptr, pool.get(), &chain_para, 0, nullptr, &raw_chain)) {
    return verifyError(GetLastError());
  }
  const Chain chain(raw_chain);
  // A chain that stops short of any root (no issuer found for its top) passes Wine 8's SSL policy
  // unremarked, so it is refused here, before the policy runs.
  if ((chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) {
    return verifyError(static_cast<unsigned long>(CERT_E_CHAINING));
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(server_name.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certverifycertificatechainpolicy
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict)) {
    return verifyError(GetLastError());
  }
  // A root of the settings' own CA file is not in the system's store; once the chain ends in one of
  // them, the policy runs again with the unknown root allowed, so the name and every other check
  // still apply.
  if (static_cast<HRESULT>(verdict.dwError) == CERT_E_UNTRUSTEDROOT && isExtraRoot(chain.get())) {
    policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    verdict = CERT_CHAIN_POLICY_STATUS{};
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict)) {
      return verifyError(GetLastError());
    }
  }
  if (verdict.dwError != 0) return verifyError(verdict.dwError);
  return Status{};
}

bool SchannelTlsClient::isExtraRoot(const CERT_CHAIN_CONTEXT* chain) const {
  if (!extraRoots_ || chain->cChain == 0) return false;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  if (simple->cElement == 0) return false;
  const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // The root must also sign itself: a chain cut short at an untrusted intermediate does not count.
  if (!CertCompareCertificateName(X509_ASN_ENCODING, &root->pCertInfo->Subject, &root->pCertInfo->Issuer)) {
    return false;
  }
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certfindcertificateinstore
  const CERT_CONTEXT* found =
      CertFindCertificateInStore(extraRoots_.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  if (found == nullptr) return false;
  CertFreeCertificateContext(found);
  return true;
}

}  // namespace

contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file, std::uint16_t lowest_version) {
  Store extra_roots;
  if (!ca_file.empty()) {
    contracts::Result<Store> loaded = loadRoots(ca_file);
    if (!loaded) return std::move(loaded).error();
    extra_roots = std::move(*loaded);
  }
  contracts::Result<Credentials> credentials = acquireCredentials(lowest_version);
  if (!credentials) return std::move(credentials).error();
  return std::unique_ptr<TlsClient>(
      std::make_unique<SchannelTlsClient>(std::move(*credentials), std::move(extra_roots)));
}

}  // namespace talvex::platform
