// The package's one door to libgcrypt's set-up and error texts. Included only by
// the package's own sources: gcrypt.h stays out of every header others see.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <gcrypt.h>

#include "contracts/error.hpp"
#include "contracts/result.hpp"

namespace talvex::ssproxy::detail {

// The platform's one set-up of libgcrypt (platform::PrepareGcrypt), its failure with code
// kCryptoFailed.
contracts::Status ensureGcrypt();

// The error for a failed libgcrypt call: "libgcrypt <call>: <libgcrypt's text>", code kCryptoFailed.
contracts::Error cryptoError(std::string_view call, gcry_error_t error);

// Overwrites key material so it does not linger in freed memory.
void wipe(std::span<std::byte> secret) noexcept;

}  // namespace talvex::ssproxy::detail
