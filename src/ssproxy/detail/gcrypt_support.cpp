// libgcrypt set-up, error texts and random bytes for the Shadowsocks package.
#include "ssproxy/detail/gcrypt_support.hpp"

#include <cstring>

#include "contracts/format.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy::detail {

contracts::Status ensureGcrypt() {
  // A function-local static: initialised once, thread-safe, and no global constructor.
  static const bool ready = [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;  // the program did it already
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Keys live in ordinary memory that the package wipes itself; libgcrypt's secure-memory pool
    // needs privileges TALVEX does not have and only prints warnings without them.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  if (!ready) {
    return contracts::Error(contracts::Format(kCryptoCall, "gcry_check_version", "library older than " GCRYPT_VERSION),
                            kCryptoFailed);
  }
  return {};
}

contracts::Error cryptoError(std::string_view call, gcry_error_t error) {
  return contracts::Error(contracts::Format(kCryptoCall, call, gcry_strerror(error)), kCryptoFailed);
}

contracts::Status randomBytes(std::span<std::byte> out) {
  if (contracts::Status ready = ensureGcrypt(); !ready) return ready;
  // gcry_randomize cannot report failure: libgcrypt ends the process rather than hand out weak bytes.
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return {};
}

void wipe(std::span<std::byte> secret) noexcept {
  if (secret.empty()) return;
  std::memset(secret.data(), 0, secret.size());
  // The empty assembly claims to read the memory, so the compiler cannot drop the memset as a store
  // nobody reads (GCC and Clang, the only compilers TALVEX builds with).
  __asm__ __volatile__("" : : "r"(secret.data()) : "memory");
}

}  // namespace talvex::ssproxy::detail
