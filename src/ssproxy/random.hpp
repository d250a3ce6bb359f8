// The program's secure random source (libgcrypt's strong random pool), for every package that needs
// unpredictable bytes: salts here, MAC addresses in the node library.
#pragma once

#include <cstddef>
#include <span>

#include "contracts/result.hpp"

namespace talvex::ssproxy {

// Fills `out` with strong random bytes. Fails only when libgcrypt cannot be set up (the linked
// library is older than its headers).
contracts::Status RandomBytes(std::span<std::byte> out);

}  // namespace talvex::ssproxy
