// HChaCha20 (draft-irtf-cfrg-xchacha, section 2.2).
#include "ssproxy/detail/hchacha20.hpp"

#include <cstdint>

#include "ssproxy/detail/gcrypt_support.hpp"

namespace talvex::ssproxy::detail {
namespace {

// Callers here pass only 16, 12, 8 or 7, so neither shift ever reaches 32.
constexpr std::uint32_t rotl(std::uint32_t v, int n) noexcept { return (v << n) | (v >> (32 - n)); }

// Little-endian: the bytes 01 02 03 04 give the word 0x04030201.
std::uint32_t loadLE(const std::byte* p) noexcept {
  return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
         std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

void storeLE(std::uint32_t v, std::byte* p) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>(v >> (8 * i));
}

// One ChaCha quarter round on four distinct words of the state, in place; the order of the four
// add-xor-rotate steps is fixed by the algorithm.
void quarterRound(std::array<std::uint32_t, 16>& s, int a, int b, int c, int d) noexcept {
  s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 16);
  s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 12);
  s[a] += s[b]; s[d] = rotl(s[d] ^ s[a], 8);
  s[c] += s[d]; s[b] = rotl(s[b] ^ s[c], 7);
}

}  // namespace

std::array<std::byte, 32> hchacha20(std::span<const std::byte, 32> key, std::span<const std::byte, 16> nonce) noexcept {
  // Words 0-3 hold the constants, 4-11 the key and 12-15 the 16 nonce bytes; the two loops below
  // fill the rest.
  std::array<std::uint32_t, 16> s{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"
  for (int i = 0; i < 8; ++i) s[4 + i] = loadLE(key.data() + 4 * i);
  for (int i = 0; i < 4; ++i) s[12 + i] = loadLE(nonce.data() + 4 * i);
  // Each pass is one column round and one diagonal round, so ten passes give ChaCha20's 20 rounds.
  for (int round = 0; round < 10; ++round) {
    quarterRound(s, 0, 4, 8, 12);  // columns
    quarterRound(s, 1, 5, 9, 13);
    quarterRound(s, 2, 6, 10, 14);
    quarterRound(s, 3, 7, 11, 15);
    quarterRound(s, 0, 5, 10, 15);  // diagonals
    quarterRound(s, 1, 6, 11, 12);
    quarterRound(s, 2, 7, 8, 13);
    quarterRound(s, 3, 4, 9, 14);
  }
  // Bytes 0-15 come from words 0-3 and bytes 16-31 from words 12-15; words 4-11 are dropped.
  std::array<std::byte, 32> subkey;
  for (int i = 0; i < 4; ++i) storeLE(s[i], subkey.data() + 4 * i);
  for (int i = 0; i < 4; ++i) storeLE(s[12 + i], subkey.data() + 16 + 4 * i);
  // The final state yields the subkey directly, so it is cleared before the array goes out of
  // scope.
  wipe(std::as_writable_bytes(std::span(s)));
  return subkey;
}

}  // namespace talvex::ssproxy::detail
