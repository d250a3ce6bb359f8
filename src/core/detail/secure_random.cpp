// Strong random bytes from libgcrypt.
#include "core/detail/secure_random.hpp"

#include <string>

#include <gcrypt.h>

namespace talvex::core::detail {
namespace {

// Sets libgcrypt up exactly as the Shadowsocks package does, so whichever of the two runs first
// leaves the library in the state the other expects: secure memory off (its pool needs privileges
// TALVEX lacks and only prints warnings without them), initialisation marked finished.
bool gcryptReady() {
  // A function-local static: initialised once, thread-safe, and no global constructor.
  static const bool ready = [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

}  // namespace

contracts::Status secureRandomBytes(std::span<std::byte> out) {
  if (!gcryptReady()) {
    return contracts::Error("libgcrypt gcry_check_version: library older than " GCRYPT_VERSION);
  }
  // gcry_randomize cannot report failure: libgcrypt ends the process rather than hand out weak bytes.
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return {};
}

}  // namespace talvex::core::detail
