// Node passwords protected so that only this machine can read them back, stored as Base64 text.
//
// On Windows the protection is the data-protection API in machine scope: any user of the same
// machine can recover a password, a file copied to another machine cannot be read back. Linux builds
// link a reversible test double instead (see posix/credential_posix.cpp); they never store real
// passwords.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::platform {

// The system step: protects or recovers raw bytes. The error carries the system's own text.
contracts::Result<std::vector<std::uint8_t>> ProtectBytes(std::span<const std::uint8_t> plain);
contracts::Result<std::vector<std::uint8_t>> UnprotectBytes(std::span<const std::uint8_t> protectedBytes);

// The password's UTF-8 bytes protected and written in Base64. An empty password gives an empty text
// without asking the system. Fails with "DPAPI 加密失败: <system error>".
contracts::Result<std::string> ProtectCredential(std::string_view password);

// The password back from ProtectCredential's text; an empty text gives an empty password. Fails with
// "密文 Base64 无效: ..." when the text does not decode and "DPAPI 解密失败: <system error>" when the
// system refuses it (for example a text protected on another machine).
contracts::Result<std::string> UnprotectCredential(std::string_view protectedText);

}  // namespace talvex::platform
