// EVP_BytesToKey-MD5 and HKDF-SHA1 over libgcrypt.
#include "ssproxy/detail/kdf.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "ssproxy/detail/gcrypt_support.hpp"

namespace talvex::ssproxy::detail {
namespace {

// Digest lengths in bytes; kSha1Size is also the HKDF block size.
constexpr std::size_t kMd5Size = 16;
constexpr std::size_t kSha1Size = 20;
// Written as the HKDF info bytes, without any terminator.
constexpr std::string_view kSubkeyInfo = "ss-subkey";

// An HMAC-SHA1 context that closes itself; one key, reset between messages.
class HmacSha1 {
 public:
  // handle_ stays null until Open succeeds, and the destructor closes only a non-null handle.
  HmacSha1() = default;
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;
  ~HmacSha1() {
    if (handle_ != nullptr) gcry_md_close(handle_);
  }

  // Must succeed before Write or Finish. When open fails the handle is reset to null so the
  // destructor has nothing to close; when setkey fails the open handle is left for the destructor.
  contracts::Status Open(std::span<const std::byte> key) {
    if (gcry_error_t e = gcry_md_open(&handle_, GCRY_MD_SHA1, GCRY_MD_FLAG_HMAC); e) {
      handle_ = nullptr;
      return cryptoError("gcry_md_open", e);
    }
    if (gcry_error_t e = gcry_md_setkey(handle_, key.data(), key.size()); e) return cryptoError("gcry_md_setkey", e);
    return {};
  }
  // gcry_md_write reports no error, so nothing is returned.
  void Write(std::span<const std::byte> data) { gcry_md_write(handle_, data.data(), data.size()); }
  // The MAC of everything written since the last Finish; resets for the next message.
  std::array<std::byte, kSha1Size> Finish() {
    std::array<std::byte, kSha1Size> mac;
    // The digest lives inside the handle and is invalid after the reset, so it is copied out
    // first.
    std::memcpy(mac.data(), gcry_md_read(handle_, GCRY_MD_SHA1), kSha1Size);
    gcry_md_reset(handle_);
    return mac;
  }

 private:
  gcry_md_hd_t handle_ = nullptr;
};

// A view of the text's own characters, valid only while `text` is.
std::span<const std::byte> bytesOf(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace

contracts::Result<std::vector<std::byte>> evpBytesToKey(std::string_view password, std::size_t key_len) {
  if (contracts::Status ready = ensureGcrypt(); !ready) return std::move(ready).error();
  std::vector<std::byte> key;
  // The last MD5 block can overshoot key_len by up to 15 bytes, so room for one extra block avoids
  // a reallocation that would leave a copy of the key behind.
  key.reserve(key_len + kMd5Size);
  std::vector<std::byte> input;  // Di-1 || password
  std::array<std::byte, kMd5Size> block;
  while (key.size() < key_len) {
    // The first round hashes the password alone; later rounds prepend the previous 16-byte block.
    // For key_len 24: two rounds give 32 bytes, cut to 24; for key_len 32 nothing is cut. key_len
    // 0 runs no round and returns an empty key.
    input.assign(key.end() - static_cast<std::ptrdiff_t>(key.empty() ? 0 : kMd5Size), key.end());
    const std::span<const std::byte> pass = bytesOf(password);
    input.insert(input.end(), pass.begin(), pass.end());
    gcry_md_hash_buffer(GCRY_MD_MD5, block.data(), input.data(), input.size());
    key.insert(key.end(), block.begin(), block.end());
  }
  // The surplus tail is wiped before resize, since resize does not clear the bytes it drops.
  wipe(input);
  wipe(block);
  wipe(std::span(key).subspan(key_len));
  key.resize(key_len);
  return key;
}

contracts::Result<std::vector<std::byte>> hkdfSha1(std::span<const std::byte> key, std::span<const std::byte> salt,
                                                   std::span<const std::byte> info, std::size_t length) {
  if (contracts::Status ready = ensureGcrypt(); !ready) return std::move(ready).error();
  // The block counter is a single byte and counts from 1, so at most 255 blocks, 5100 bytes.
  if (length > 255 * kSha1Size) {
    return cryptoError("hkdf", GPG_ERR_INV_LENGTH);
  }
  const std::array<std::byte, kSha1Size> zero_salt{};
  // Extract: PRK = HMAC(salt, key).
  HmacSha1 extract;
  // An empty salt uses a zero salt of the hash length instead.
  if (contracts::Status opened = extract.Open(salt.empty() ? std::span<const std::byte>(zero_salt) : salt); !opened) {
    return std::move(opened).error();
  }
  extract.Write(key);
  std::array<std::byte, kSha1Size> prk = extract.Finish();

  // Expand: T(i) = HMAC(PRK, T(i-1) || info || i), joined and cut to `length`.
  HmacSha1 expand;
  // The PRK now lives in the HMAC key of `expand`, so the local copy is wiped whether or not Open
  // succeeded.
  contracts::Status opened = expand.Open(prk);
  wipe(prk);
  if (!opened) return std::move(opened).error();
  std::vector<std::byte> out;
  out.reserve(length + kSha1Size);
  std::array<std::byte, kSha1Size> block{};
  // For length 32: blocks 1 and 2 give 40 bytes, cut to 32. Length 0 runs no round and returns an
  // empty result.
  for (unsigned counter = 1; out.size() < length; ++counter) {
    // T(0) is empty, so the first message is just info and the counter.
    if (counter > 1) expand.Write(block);
    expand.Write(info);
    // The limit checked above keeps counter at 255 or below, so the cast loses nothing.
    const std::byte index = static_cast<std::byte>(counter);
    expand.Write(std::span(&index, 1));
    block = expand.Finish();
    out.insert(out.end(), block.begin(), block.end());
  }
  wipe(block);
  // The surplus bytes are wiped before resize drops them.
  wipe(std::span(out).subspan(length));
  out.resize(length);
  return out;
}

contracts::Result<std::vector<std::byte>> ssSubkey(std::span<const std::byte> master_key,
                                                   std::span<const std::byte> salt) {
  // The subkey is as long as the master key, 16 to 32 bytes for the table's methods, well inside
  // HKDF's limit.
  return hkdfSha1(master_key, salt, bytesOf(kSubkeyInfo), master_key.size());
}

}  // namespace talvex::ssproxy::detail
