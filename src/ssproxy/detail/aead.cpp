// The Shadowsocks AEAD ciphers over libgcrypt's GCM and Poly1305 modes.
#include "ssproxy/detail/aead.hpp"

#include <array>
#include <utility>

#include "ssproxy/detail/gcrypt_support.hpp"
#include "ssproxy/detail/hchacha20.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy::detail {
namespace {

// ChaCha20-Poly1305 takes a 32-byte key and a 12-byte nonce; XChaCha20 takes a 24-byte nonce, of
// which 16 bytes feed HChaCha20 and 8 go into the inner nonce.
constexpr std::size_t kChaChaKeySize = 32;
constexpr std::size_t kChaChaNonceSize = 12;
constexpr std::size_t kXChaChaNonceSize = 24;

// A tag mismatch gets its own code, kAuthenticationFailed, apart from other libgcrypt failures,
// which come from cryptoError.
contracts::Error authenticationError() { return contracts::Error(std::string(kAuthentication), kAuthenticationFailed); }

// One open libgcrypt cipher handle in an AEAD mode, closed (and wiped by libgcrypt) on destruction.
class CipherHandle {
 public:
  // Starts with no handle; copying is deleted so no two objects close the same handle.
  CipherHandle() = default;
  CipherHandle(const CipherHandle&) = delete;
  CipherHandle& operator=(const CipherHandle&) = delete;
  ~CipherHandle() {
    if (handle_ != nullptr) gcry_cipher_close(handle_);
  }

  contracts::Status Open(int algorithm, int mode) {
    if (contracts::Status ready = ensureGcrypt(); !ready) return ready;
    if (gcry_error_t e = gcry_cipher_open(&handle_, algorithm, mode, 0); e) {
      // Reset to null so the destructor does not close a handle that was never opened.
      handle_ = nullptr;
      return cryptoError("gcry_cipher_open", e);
    }
    return {};
  }

  contracts::Status SetKey(std::span<const std::byte> key) {
    if (gcry_error_t e = gcry_cipher_setkey(handle_, key.data(), key.size()); e) return cryptoError("gcry_cipher_setkey", e);
    return {};
  }

  // Follows libgcrypt's order: nonce and optional AAD first, then encrypt, then read the tag. All
  // of `in` is encrypted in one call, so each Seal is one whole message.
  contracts::Status Seal(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<std::byte, kTagSize> tag, std::span<const std::byte> aad) {
    if (contracts::Status started = start(nonce, aad); !started) return started;
    if (gcry_error_t e = gcry_cipher_encrypt(handle_, out.data(), out.size(), source(in, out), source_size(in, out)); e) {
      return cryptoError("gcry_cipher_encrypt", e);
    }
    if (gcry_error_t e = gcry_cipher_gettag(handle_, tag.data(), tag.size()); e) return cryptoError("gcry_cipher_gettag", e);
    return {};
  }

  contracts::Status Open(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<const std::byte, kTagSize> tag, std::span<const std::byte> aad) {
    if (contracts::Status started = start(nonce, aad); !started) return started;
    if (gcry_error_t e = gcry_cipher_decrypt(handle_, out.data(), out.size(), source(in, out), source_size(in, out)); e) {
      // Plaintext written before the failure is cleared, keeping Aead's promise that no
      // unauthenticated byte stays in `out`; when working in place this also destroys the
      // ciphertext.
      wipe(out);
      return cryptoError("gcry_cipher_decrypt", e);
    }
    gcry_error_t e = gcry_cipher_checktag(handle_, tag.data(), tag.size());
    if (e == 0) return {};
    wipe(out);
    // GPG_ERR_CHECKSUM is libgcrypt's code for a tag that does not match, so only altered data or
    // a wrong key maps to kAuthenticationFailed; other codes stay library errors.
    if (gcry_err_code(e) == GPG_ERR_CHECKSUM) return authenticationError();
    return cryptoError("gcry_cipher_checktag", e);
  }

 private:
  // Setting the nonce also resets the mode's state left by the previous message.
  contracts::Status start(std::span<const std::byte> nonce, std::span<const std::byte> aad) {
    if (gcry_error_t e = gcry_cipher_setiv(handle_, nonce.data(), nonce.size()); e) return cryptoError("gcry_cipher_setiv", e);
    // The default empty AAD skips the authenticate call entirely.
    if (aad.empty()) return {};
    if (gcry_error_t e = gcry_cipher_authenticate(handle_, aad.data(), aad.size()); e) {
      return cryptoError("gcry_cipher_authenticate", e);
    }
    return {};
  }
  // libgcrypt works in place when given no input buffer.
  static const void* source(std::span<const std::byte> in, std::span<std::byte> out) {
    // The same data pointer means in place: libgcrypt gets a null input of size 0 and transforms
    // `out` where it lies. Spans that overlap without being identical are outside Aead's rules.
    return in.data() == out.data() ? nullptr : in.data();
  }
  static std::size_t source_size(std::span<const std::byte> in, std::span<std::byte> out) {
    return in.data() == out.data() ? 0 : in.size();
  }

  gcry_cipher_hd_t handle_ = nullptr;
};

// AES-GCM and ChaCha20-Poly1305: the key is set once, each message only sets the nonce.
class FixedKeyAead final : public Aead {
 public:
  // If either step fails, the destructor closes the handle, and fixedKey discards the object.
  contracts::Status Init(int algorithm, int mode, std::span<const std::byte> key) {
    if (contracts::Status opened = cipher_.Open(algorithm, mode); !opened) return opened;
    return cipher_.SetKey(key);
  }

  contracts::Status Seal(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<std::byte, kTagSize> tag, std::span<const std::byte> aad) override {
    return cipher_.Seal(nonce, in, out, tag, aad);
  }
  contracts::Status Open(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<const std::byte, kTagSize> tag, std::span<const std::byte> aad) override {
    return cipher_.Open(nonce, in, out, tag, aad);
  }

 private:
  CipherHandle cipher_;
};

// XChaCha20-Poly1305: per message, the key is HChaCha20(key, nonce[0..16]) and the ChaCha20-Poly1305
// nonce is four zero bytes followed by nonce[16..24].
class XChaChaAead final : public Aead {
 public:
  // Precondition: `key` has exactly 32 bytes, which xchacha20Poly1305 checks first. Only the
  // long-term key is stored, because the cipher key changes with each nonce.
  contracts::Status Init(std::span<const std::byte> key) {
    std::copy(key.begin(), key.end(), key_.begin());
    return cipher_.Open(GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305);
  }
  ~XChaChaAead() override { wipe(key_); }

  contracts::Status Seal(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<std::byte, kTagSize> tag, std::span<const std::byte> aad) override {
    // Each message rekeys the handle before sealing, so one handle serves any nonce in any order.
    std::array<std::byte, kChaChaNonceSize> inner_nonce;
    if (contracts::Status keyed = rekey(nonce, inner_nonce); !keyed) return keyed;
    return cipher_.Seal(inner_nonce, in, out, tag, aad);
  }
  contracts::Status Open(std::span<const std::byte> nonce, std::span<const std::byte> in, std::span<std::byte> out,
                         std::span<const std::byte, kTagSize> tag, std::span<const std::byte> aad) override {
    std::array<std::byte, kChaChaNonceSize> inner_nonce;
    if (contracts::Status keyed = rekey(nonce, inner_nonce); !keyed) return keyed;
    return cipher_.Open(inner_nonce, in, out, tag, aad);
  }

 private:
  contracts::Status rekey(std::span<const std::byte> nonce, std::array<std::byte, kChaChaNonceSize>& inner_nonce) {
    // A nonce of any other length fails before the handle's key is touched.
    if (nonce.size() != kXChaChaNonceSize) return cryptoError("xchacha20-poly1305", GPG_ERR_INV_LENGTH);
    std::array<std::byte, kChaChaKeySize> subkey = hchacha20(key_, nonce.first<16>());
    // The derived subkey is wiped whether or not SetKey succeeded, so it never outlives this call.
    contracts::Status keyed = cipher_.SetKey(subkey);
    wipe(subkey);
    // Example: a 24-byte nonce N gives the inner nonce 00 00 00 00 followed by N[16..23], twelve
    // bytes in all.
    inner_nonce.fill(std::byte{0});
    std::copy(nonce.begin() + 16, nonce.end(), inner_nonce.begin() + 4);
    return keyed;
  }

  std::array<std::byte, kChaChaKeySize> key_{};
  CipherHandle cipher_;
};

// Shared builder for AES-GCM and ChaCha20-Poly1305. On a failed Init the object is destroyed,
// closing any handle it opened, and only the error comes back.
contracts::Result<std::unique_ptr<Aead>> fixedKey(int algorithm, int mode, std::span<const std::byte> key) {
  auto aead = std::make_unique<FixedKeyAead>();
  if (contracts::Status ready = aead->Init(algorithm, mode, key); !ready) return std::move(ready).error();
  return std::unique_ptr<Aead>(std::move(aead));
}

}  // namespace

contracts::Result<std::unique_ptr<Aead>> aesGCM(std::span<const std::byte> key) {
  int algorithm = 0;
  // The key length picks the AES size; for example, 24 bytes gives AES-192. Any other length fails
  // before a handle opens.
  switch (key.size()) {
    case 16: algorithm = GCRY_CIPHER_AES128; break;
    case 24: algorithm = GCRY_CIPHER_AES192; break;
    case 32: algorithm = GCRY_CIPHER_AES256; break;
    default: return cryptoError("aes-gcm", GPG_ERR_INV_KEYLEN);
  }
  return fixedKey(algorithm, GCRY_CIPHER_MODE_GCM, key);
}

// The key length is checked here, so libgcrypt never sees a short or long ChaCha20 key.
contracts::Result<std::unique_ptr<Aead>> chacha20Poly1305(std::span<const std::byte> key) {
  if (key.size() != kChaChaKeySize) return cryptoError("chacha20-poly1305", GPG_ERR_INV_KEYLEN);
  return fixedKey(GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, key);
}

contracts::Result<std::unique_ptr<Aead>> xchacha20Poly1305(std::span<const std::byte> key) {
  if (key.size() != kChaChaKeySize) return cryptoError("xchacha20-poly1305", GPG_ERR_INV_KEYLEN);
  // The 32-byte check above is what makes Init's copy fit key_.
  auto aead = std::make_unique<XChaChaAead>();
  if (contracts::Status ready = aead->Init(key); !ready) return std::move(ready).error();
  return std::unique_ptr<Aead>(std::move(aead));
}

}  // namespace talvex::ssproxy::detail
