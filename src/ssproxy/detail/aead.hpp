// Aead: the authenticated ciphers of the Shadowsocks methods (AES-GCM, ChaCha20-Poly1305,
// XChaCha20-Poly1305), all with a 16-byte tag, over libgcrypt.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "contracts/result.hpp"

namespace talvex::ssproxy::detail {

inline constexpr std::size_t kTagSize = 16;

// One cipher under one key, reused for every chunk of one direction of one stream: the key is set
// once at construction, and each call only sets the nonce. Not thread-safe.
//
// `in` and `out` have the same length and are either the same span (in place) or do not overlap.
// The nonce must have the method's nonce size. Open writes plaintext to `out` only as it decrypts;
// when the tag does not match it wipes `out` and fails with kAuthenticationFailed, so no
// unauthenticated byte survives.
class Aead {
 public:
  virtual ~Aead() = default;
  Aead() = default;
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  virtual contracts::Status Seal(std::span<const std::byte> nonce, std::span<const std::byte> in,
                                 std::span<std::byte> out, std::span<std::byte, kTagSize> tag,
                                 std::span<const std::byte> aad = {}) = 0;
  virtual contracts::Status Open(std::span<const std::byte> nonce, std::span<const std::byte> in,
                                 std::span<std::byte> out, std::span<const std::byte, kTagSize> tag,
                                 std::span<const std::byte> aad = {}) = 0;
};

// AES-GCM with a 16-, 24- or 32-byte key and a 12-byte nonce.
contracts::Result<std::unique_ptr<Aead>> aesGCM(std::span<const std::byte> key);
// ChaCha20-Poly1305 as RFC 8439 has it: 32-byte key, 12-byte nonce.
contracts::Result<std::unique_ptr<Aead>> chacha20Poly1305(std::span<const std::byte> key);
// XChaCha20-Poly1305: 32-byte key, 24-byte nonce; each nonce derives its own ChaCha20-Poly1305 key
// with HChaCha20.
contracts::Result<std::unique_ptr<Aead>> xchacha20Poly1305(std::span<const std::byte> key);

}  // namespace talvex::ssproxy::detail
