// TlsClient on Schannel, driven by hand: InitializeSecurityContextW consumes and produces the
// handshake's bytes, which this file moves over the ByteStream; the server's chain is then checked
// with the system's SSL policy for the server name. Every Win32 call of the TLS client is here.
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

contracts::Result<Credentials> acquireCredentials() {
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  // Windows 7 offers TLS 1.2 to servers only when asked; the chain is checked below by hand, with
  // the extra roots of the settings, so Schannel's own check is switched off in its favour.
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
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

 private:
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

asio::awaitable<Status> readMore(contracts::ByteStream& stream, std::vector<std::byte>& incoming) {
  std::array<std::byte, kReadChunk> buffer{};
  IoResult got = co_await stream.ReadSome(buffer);
  if (!got.ok()) co_return contracts::Errorf(kTlsTransportFormat, *got.error);
  incoming.insert(incoming.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
  co_return Status{};
}

asio::awaitable<Status> SchannelTlsClient::Handshake(contracts::ByteStream& stream, std::string server_name) {
  const std::u16string name16 = contracts::Utf8ToUtf16(server_name);
  const std::wstring name(name16.begin(), name16.end());
  constexpr ULONG kFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                           ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
  SecurityContext context;
  std::vector<std::byte> incoming;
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
        credentials_.get(), context.get(), const_cast<wchar_t*>(name.c_str()), kFlags, 0, 0,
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
    // What the call did not consume belongs to the next message.
    if (in_buffers[1].BufferType == SECBUFFER_EXTRA && in_buffers[1].cbBuffer > 0 &&
        in_buffers[1].cbBuffer <= incoming.size()) {
      incoming.erase(incoming.begin(), incoming.end() - static_cast<std::ptrdiff_t>(in_buffers[1].cbBuffer));
    } else if (status != SEC_I_INCOMPLETE_CREDENTIALS) {
      incoming.clear();
    }
    if (status == SEC_E_OK) co_return verifyChain(context.get(), name);
    if (status == SEC_I_CONTINUE_NEEDED && incoming.empty()) {
      if (Status more = co_await readMore(stream, incoming); !more) co_return more;
    }
  }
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

contracts::Result<std::unique_ptr<TlsClient>> NewTlsClient(const std::string& ca_file) {
  Store extra_roots;
  if (!ca_file.empty()) {
    contracts::Result<Store> loaded = loadRoots(ca_file);
    if (!loaded) return std::move(loaded).error();
    extra_roots = std::move(*loaded);
  }
  contracts::Result<Credentials> credentials = acquireCredentials();
  if (!credentials) return std::move(credentials).error();
  return std::unique_ptr<TlsClient>(
      std::make_unique<SchannelTlsClient>(std::move(*credentials), std::move(extra_roots)));
}

}  // namespace talvex::platform
