// HChaCha20: the key-derivation step of XChaCha20, which libgcrypt does not offer.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace talvex::ssproxy::detail {

// The 32-byte subkey of `key` for the first 16 bytes of an XChaCha20 nonce: the ChaCha20 rounds over
// constants, key and those nonce bytes, without the final addition, keeping state words 0-3 and 12-15.
std::array<std::byte, 32> hchacha20(std::span<const std::byte, 32> key, std::span<const std::byte, 16> nonce) noexcept;

}  // namespace talvex::ssproxy::detail
