// The per-chunk AEAD nonce of a Shadowsocks stream direction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace talvex::ssproxy::detail {

inline constexpr std::size_t kMaxNonceSize = 24;

// A nonce of up to 24 bytes held by value, so building one per chunk costs no allocation.
struct Nonce {
  std::array<std::byte, kMaxNonceSize> bytes{};
  std::size_t size = 0;

  std::span<const std::byte> view() const noexcept { return std::span(bytes.data(), size); }
};

// `nonce_size` bytes (at most 24, at least 8), all zero except the first eight, which hold `counter`
// as an unsigned 64-bit little-endian number.
constexpr Nonce makeNonce(std::uint64_t counter, std::size_t nonce_size) noexcept {
  Nonce nonce;
  nonce.size = nonce_size;
  for (std::size_t i = 0; i < 8; ++i) {
    nonce.bytes[i] = static_cast<std::byte>(counter >> (8 * i));
  }
  return nonce;
}

}  // namespace talvex::ssproxy::detail
