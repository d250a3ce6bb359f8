// The package's one door to libgcrypt's set-up, error texts and random source. Included only by
// the package's own sources: gcrypt.h stays out of every header others see.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <gcrypt.h>

#include "contracts/error.hpp"
#include "contracts/result.hpp"

namespace talvex::ssproxy::detail {

// Initialises libgcrypt once per process (thread-safe) unless the program already did. Fails only
// when the linked library is older than the headers.
contracts::Status ensureGcrypt();

// The error for a failed libgcrypt call: "libgcrypt <call>: <libgcrypt's text>", code kCryptoFailed.
contracts::Error cryptoError(std::string_view call, gcry_error_t error);

// Fills `out` from libgcrypt's strong random source.
contracts::Status randomBytes(std::span<std::byte> out);

// Overwrites key material so it does not linger in freed memory.
void wipe(std::span<std::byte> secret) noexcept;

}  // namespace talvex::ssproxy::detail
