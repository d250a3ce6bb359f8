// The Shadowsocks AEAD methods TALVEX speaks, and the look-up that turns a node's method name into one.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::ssproxy {

namespace detail {
class Aead;
}

// One supported cipher method. Specs come from a fixed table that never changes, so Name stays
// valid for the life of the program and a MethodSpec is cheap to copy.
struct MethodSpec {
  // Builds the method's AEAD cipher from a KeyLen-byte key.
  using AeadFactory = contracts::Result<std::unique_ptr<detail::Aead>> (*)(std::span<const std::byte> key);

  std::string_view Name;     // canonical, as in the table ("aes-256-gcm")
  std::size_t KeyLen = 0;    // master key and subkey length
  std::size_t SaltLen = 0;   // salt that opens each direction
  std::size_t NonceSize = 0; // AEAD nonce length
  AeadFactory NewAEAD = nullptr;
};

// The MethodSpec of a method name, accepting the usual spellings: surrounding blanks, any case, '_' for
// '-', an "aead-" prefix and the aliases chacha20-poly1305 and xchacha20-poly1305. Refuses
// Shadowsocks-2022 methods, legacy stream ciphers and unknown names, each with its own message
// (code kMethodUnsupported) naming the method as given.
contracts::Result<MethodSpec> LookupMethod(std::string_view name);

// True exactly when LookupMethod accepts `name`.
bool SupportedMethod(std::string_view name);

}  // namespace talvex::ssproxy
