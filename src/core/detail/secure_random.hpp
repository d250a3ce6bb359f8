// The core package's secure random source. gcrypt.h stays inside the .cpp.
#pragma once

#include <cstddef>
#include <span>

#include "contracts/result.hpp"

namespace talvex::core::detail {

// Fills `out` from libgcrypt's strong random source. Fails only when libgcrypt cannot be set up
// (the linked library is older than its headers).
contracts::Status secureRandomBytes(std::span<std::byte> out);

}  // namespace talvex::core::detail
