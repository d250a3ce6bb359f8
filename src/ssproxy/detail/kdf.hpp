// Key derivation of the Shadowsocks AEAD protocol: the master key from the password, and one
// subkey per stream direction from the master key and that direction's salt.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::ssproxy::detail {

// OpenSSL's EVP_BytesToKey with MD5, no salt and one round: D1 = MD5(password),
// Di = MD5(Di-1 || password), joined and cut to `key_len` bytes. An empty password is allowed.
contracts::Result<std::vector<std::byte>> evpBytesToKey(std::string_view password, std::size_t key_len);

// HKDF (RFC 5869) with HMAC-SHA1; an empty salt stands for 20 zero bytes, as the RFC says.
// `length` is at most 255 * 20.
contracts::Result<std::vector<std::byte>> hkdfSha1(std::span<const std::byte> key, std::span<const std::byte> salt,
                                                   std::span<const std::byte> info, std::size_t length);

// The subkey of one direction: HKDF-SHA1 of the master key with the direction's salt and the info
// "ss-subkey", as long as the master key.
contracts::Result<std::vector<std::byte>> ssSubkey(std::span<const std::byte> master_key,
                                                   std::span<const std::byte> salt);

}  // namespace talvex::ssproxy::detail
