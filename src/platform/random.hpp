// The program's secure random source (libgcrypt's strong random pool), for every package that needs
// unpredictable bytes: Shadowsocks salts, MAC addresses in the node library. The one set-up of
// libgcrypt for the process lives here too, so the ciphers and the random source share it.
#pragma once

#include <cstddef>
#include <span>

#include "contracts/result.hpp"

namespace talvex::platform {

// Fills `out` with strong random bytes. Fails only when libgcrypt cannot be set up (the linked
// library is older than its headers).
contracts::Status RandomBytes(std::span<std::byte> out);

// Initialises libgcrypt once per process (thread-safe) unless the program already did. Fails with
// "libgcrypt gcry_check_version: library older than <version>" (code kCryptoUnavailable) only when
// the linked library is older than the headers.
contracts::Status PrepareGcrypt();

}  // namespace talvex::platform
