// The method table and the normalisation of method names.
#include "ssproxy/method.hpp"

#include <array>
#include <string>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "ssproxy/detail/aead.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy {
namespace {

// Built at compile time and never changed: no start-up code, and safe to read from any thread.
constexpr std::array<MethodSpec, 5> kMethods{{
    {"aes-128-gcm", 16, 16, 12, &detail::aesGCM},
    {"aes-192-gcm", 24, 24, 12, &detail::aesGCM},
    {"aes-256-gcm", 32, 32, 12, &detail::aesGCM},
    {"chacha20-ietf-poly1305", 32, 32, 12, &detail::chacha20Poly1305},
    {"xchacha20-ietf-poly1305", 32, 32, 24, &detail::xchacha20Poly1305},
}};

// Matched whole, after normalisation.
constexpr std::array<std::string_view, 13> kLegacyNames{
    "rc4",      "none",     "table",    "bf-cfb",    "des-cfb",   "rc4-md5",      "salsa20",
    "seed-cfb", "xsalsa20", "chacha20", "idea-cfb",  "cast5-cfb", "chacha20-ietf",
};
// Matched as prefixes, so "aes-128-cfb8" counts. "chacha20-" also covers the supported
// chacha20-ietf-poly1305, which stays accepted only because LookupMethod checks the method table
// first.
constexpr std::array<std::string_view, 12> kLegacyPrefixes{
    "aes-128-cfb", "aes-192-cfb", "aes-256-cfb", "aes-128-ctr", "aes-192-ctr", "aes-256-ctr",
    "aes-128-ofb", "aes-192-ofb", "aes-256-ofb", "camellia-",   "salsa20-",    "chacha20-",
};

// Example: " AEAD_ChaCha20_Poly1305 " becomes "aead-chacha20-poly1305", then "chacha20-poly1305",
// then "chacha20-ietf-poly1305".
std::string normalizeMethodName(std::string_view name) {
  std::string key = contracts::ToLowerASCII(contracts::TrimSpace(name));
  for (char& c : key) {
    if (c == '_') c = '-';
  }
  constexpr std::string_view kAeadPrefix = "aead-";
  // Only one leading "aead-" is removed.
  if (key.starts_with(kAeadPrefix)) key.erase(0, kAeadPrefix.size());
  if (key == "chacha20-poly1305") return "chacha20-ietf-poly1305";
  if (key == "xchacha20-poly1305") return "xchacha20-ietf-poly1305";
  return key;
}

bool isLegacyStreamCipher(std::string_view key) {
  for (std::string_view legacy : kLegacyNames) {
    if (key == legacy) return true;
  }
  for (std::string_view prefix : kLegacyPrefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

// The pointer is into the constexpr table, so it stays valid for the life of the program.
const MethodSpec* findMethod(std::string_view key) {
  for (const MethodSpec& spec : kMethods) {
    if (spec.Name == key) return &spec;
  }
  return nullptr;
}

}  // namespace

// Order matters: a table match wins before the 2022 and legacy tests, whose prefixes could
// otherwise catch a supported name.
contracts::Result<MethodSpec> LookupMethod(std::string_view name) {
  const std::string key = normalizeMethodName(name);
  if (const MethodSpec* spec = findMethod(key)) return *spec;
  // Trimmed but not lowercased, so the message shows the user's own spelling.
  const std::string_view given = contracts::TrimSpace(name);
  if (key.starts_with("2022-blake3-")) {
    return contracts::Error(contracts::Format(kMethod2022Unsupported, given), kMethodUnsupported);
  }
  if (isLegacyStreamCipher(key)) {
    return contracts::Error(contracts::Format(kMethodLegacyStream, given), kMethodUnsupported);
  }
  return contracts::Error(contracts::Format(kMethodUnknown, given), kMethodUnsupported);
}

// The importer asks this of every line, where the field is often a user name: no refusal text.
bool SupportedMethod(std::string_view name) { return findMethod(normalizeMethodName(name)) != nullptr; }

}  // namespace talvex::ssproxy
