/*
 * Puts every certificate found in PEM text into the local machine's "Root" store and takes them
 * out again when the object ends, using the Windows CryptoAPI. Certificates turns the PEM blocks
 * into DER; the constructor adds each with CERT_STORE_ADD_NEW and keeps in added_ only those it
 * actually put there. The destructor reopens the store, finds each kept certificate by its encoded
 * form and deletes it, so a certificate that was present before stays. Both paths commit before
 * the store handle closes, and InStore checks the store through a handle of its own.
 */
#include "support/trusted_root.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>

namespace talvex::test {

namespace {

// Certificates scans for these markers; one block runs from a begin marker to the first end marker
// after it.
constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
// The same encoding is used to add, to rebuild a context and to search, so the search in the
// destructor and InStore matches what the constructor added.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The store handle closes on every return path of the constructor, the destructor and InStore.
struct StoreClose {
  void operator()(void* store) const noexcept { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// Frees both the contexts rebuilt from DER and the one a search returns in InStore.
struct CertificateFree {
  void operator()(const CERT_CONTEXT* cert) const noexcept { CertFreeCertificateContext(cert); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// The local machine's store rather than the user's: Windows asks the user before a root goes into
// the user's store, and the current user's chain engine reads the machine's roots as well.
Store openRoot() {
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certopenstore
  return Store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
}

// Wine's registry store writes a deletion only when told to (closing it does not), so both ways
// commit before the store is closed.
void commit(void* store) {
  // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certcontrolstore
  CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

// Must run straight after the failing call, before another API call can overwrite the last error;
// the code goes in as decimal after "failed: ".
std::string failure(const char* call) { return std::string(call) + " failed: " + std::to_string(GetLastError()); }

}  // namespace

std::vector<std::vector<unsigned char>> ScopedTrustedRoot::Certificates(std::string_view pem) {
  std::vector<std::vector<unsigned char>> certificates;
  // The next search starts one past the current begin, so each block is found once; text outside
  // the blocks is ignored.
  for (std::size_t begin = pem.find(kBegin); begin != std::string_view::npos; begin = pem.find(kBegin, begin + 1)) {
    const std::size_t end = pem.find(kEnd, begin);
    // A begin marker with no end after it ends the scan; any blocks parsed before it are kept.
    if (end == std::string_view::npos) break;
    // The block keeps both markers, which CRYPT_STRING_BASE64HEADER expects around the Base64.
    const std::string block(pem.substr(begin, end + kEnd.size() - begin));
    DWORD size = 0;
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-cryptstringtobinarya
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      // A block that does not decode is skipped silently; only an empty result is an error for the
      // constructor.
      continue;
    }
    // First call gave the size; this second call fills the buffer and may report fewer bytes,
    // hence the resize below.
    std::vector<unsigned char> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      der.resize(size);
      certificates.push_back(std::move(der));
    }
  }
  return certificates;
}

ScopedTrustedRoot::ScopedTrustedRoot(std::string_view pem) {
  const std::vector<std::vector<unsigned char>> certificates = Certificates(pem);
  // Nothing is added, so the destructor returns at once.
  if (certificates.empty()) {
    error_ = "no certificate in the PEM text";
    return;
  }
  const Store root = openRoot();
  if (!root) {
    error_ = failure("CertOpenStore");
    return;
  }
  // A certificate already in the store fails with CRYPT_E_EXISTS, which is no error and leaves it
  // out of added_, so it survives destruction. Any other failure sets error_ and the loop goes on;
  // the last such failure is the one reported.
  for (const std::vector<unsigned char>& der : certificates) {
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certaddencodedcertificatetostore
    if (CertAddEncodedCertificateToStore(root.get(), kEncoding, der.data(), static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_NEW, nullptr)) {
      added_.push_back(der);
    } else if (static_cast<HRESULT>(GetLastError()) != CRYPT_E_EXISTS) {
      error_ = failure("CertAddEncodedCertificateToStore");
    }
  }
  // Runs even after a failure, so the certificates that did go in reach the registry.
  commit(root.get());  // to the registry, where the program started next reads it
}

ScopedTrustedRoot::~ScopedTrustedRoot() {
  // Nothing was added, so the store is not even opened.
  if (added_.empty()) return;
  const Store root = openRoot();
  if (!root) return;
  for (const std::vector<unsigned char>& der : added_) {
    // Rebuilds a context from the saved DER, which CERT_FIND_EXISTING needs to match against the
    // store.
    const Certificate wanted(CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
    if (!wanted) continue;
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certfindcertificateinstore
    const CERT_CONTEXT* found =
        CertFindCertificateInStore(root.get(), kEncoding, 0, CERT_FIND_EXISTING, wanted.get(), nullptr);
    // https://learn.microsoft.com/windows/win32/api/wincrypt/nf-wincrypt-certdeletecertificatefromstore
    // (frees the context it is given, whatever it returns)
    if (found != nullptr) CertDeleteCertificateFromStore(found);
  }
  commit(root.get());
}

// Opens a fresh handle, so it sees what has been committed to the store rather than the
// constructor's handle.
bool ScopedTrustedRoot::InStore(const std::vector<unsigned char>& der) {
  const Store root = openRoot();
  if (!root) return false;
  const Certificate wanted(CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  if (!wanted) return false;
  const Certificate found(
      CertFindCertificateInStore(root.get(), kEncoding, 0, CERT_FIND_EXISTING, wanted.get(), nullptr));
  return found != nullptr;
}

}  // namespace talvex::test
