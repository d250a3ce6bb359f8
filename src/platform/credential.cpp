// The text form of protected passwords, over the platform's ProtectBytes and UnprotectBytes.
#include "platform/credential.hpp"

#include "contracts/format.hpp"
#include "platform/base64.hpp"
#include "platform/errors.hpp"

namespace talvex::platform {

namespace {

// Reinterprets the text's bytes in place; the span is valid only while `text` lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

contracts::Result<std::string> ProtectCredential(std::string_view password) {
  // Returns before ProtectBytes, so an empty password never reaches the system.
  if (password.empty()) {
    return std::string();
  }
  auto protectedBytes = ProtectBytes(bytesOf(password));
  if (!protectedBytes.ok()) {
    return contracts::Errorf(kProtectFailedFormat, protectedBytes.error());
  }
  return EncodeBase64(*protectedBytes);
}

contracts::Result<std::string> UnprotectCredential(std::string_view protectedText) {
  if (protectedText.empty()) {
    return std::string();
  }
  // Base64 errors are wrapped with kBadBase64Format, separately from system refusal, so the two
  // causes stay distinguishable.
  auto decoded = DecodeBase64(protectedText);
  if (!decoded.ok()) {
    return contracts::Errorf(kBadBase64Format, decoded.error());
  }
  auto plain = UnprotectBytes(*decoded);
  if (!plain.ok()) {
    return contracts::Errorf(kUnprotectFailedFormat, plain.error());
  }
  // The recovered bytes are copied as they are, with no check that they are valid UTF-8.
  return std::string(plain->begin(), plain->end());
}

}  // namespace talvex::platform
