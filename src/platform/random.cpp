// libgcrypt's set-up and its strong random source.
#include "platform/random.hpp"

#include <gcrypt.h>

#include "contracts/format.hpp"
#include "platform/errors.hpp"

namespace talvex::platform {

contracts::Status PrepareGcrypt() {
  // A function-local static: initialised once, thread-safe, and no global constructor.
  static const bool ready = [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;  // the program did it already
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Keys live in ordinary memory that their owners wipe themselves; libgcrypt's secure-memory
    // pool needs privileges TALVEX does not have and only prints warnings without them.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  if (!ready) {
    return contracts::Error(
        contracts::Format(kGcryptCallFormat, "gcry_check_version", "library older than " GCRYPT_VERSION),
        kCryptoUnavailable);
  }
  return {};
}

contracts::Status RandomBytes(std::span<std::byte> out) {
  if (contracts::Status ready = PrepareGcrypt(); !ready) return ready;
  // gcry_randomize cannot report failure: libgcrypt ends the process rather than hand out weak bytes.
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
  return {};
}

}  // namespace talvex::platform
