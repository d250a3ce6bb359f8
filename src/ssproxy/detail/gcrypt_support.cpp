// libgcrypt set-up and error texts for the Shadowsocks package.
#include "ssproxy/detail/gcrypt_support.hpp"

#include <cstring>

#include "contracts/format.hpp"
#include "platform/random.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy::detail {

contracts::Status ensureGcrypt() {
  if (contracts::Status ready = platform::PrepareGcrypt(); !ready) {
    return contracts::Error(ready.error().message(), kCryptoFailed);
  }
  return {};
}

contracts::Error cryptoError(std::string_view call, gcry_error_t error) {
  return contracts::Error(contracts::Format(kCryptoCall, call, gcry_strerror(error)), kCryptoFailed);
}

void wipe(std::span<std::byte> secret) noexcept {
  if (secret.empty()) return;
  std::memset(secret.data(), 0, secret.size());
  // The empty assembly claims to read the memory, so the compiler cannot drop the memset as a store
  // nobody reads (GCC and Clang, the only compilers TALVEX builds with).
  __asm__ __volatile__("" : : "r"(secret.data()) : "memory");
}

}  // namespace talvex::ssproxy::detail
