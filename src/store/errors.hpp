// The fixed texts of the state store: how opening and saving fail, and the log lines of the two
// recoveries the store makes on its own. One line each, so every outcome is visible here.
#pragma once

#include <string_view>

#include "platform/errors.hpp"

namespace talvex::store {

// Open: the state file (or a date or time in it) does not read as the stored form.
inline constexpr std::string_view kReadStateFailedFormat = "读取状态文件失败: %w";
// persist: a password could not be protected; nothing was written.
inline constexpr std::string_view kProtectAbortedFormat = "密码加密失败，已中止写入: %w";

// Log line when the state file cannot be used and its backup is read instead:
// state file path, the state file's error, backup path.
inline constexpr std::string_view kLogUsingBackupFormat = "状态文件 %s 无法使用（%v），已改用备份 %s";
// Log line for a stored password that this machine cannot decrypt: node ID, the error. The stored
// text is kept and written back unchanged until the node gets a new password.
inline constexpr std::string_view kLogKeptCiphertextFormat = "节点 %s 的已存密码无法在本机解密（%v），已原样保留";
// After that many such lines one summary line follows instead of the rest: the count left out.
inline constexpr int kLogKeptCiphertextLines = 5;
inline constexpr std::string_view kLogKeptCiphertextMoreFormat = "另有 %d 个节点的已存密码同样无法解密，已原样保留";

// Error codes (Error::code) callers may branch on.
// Reading a file that does not exist: the platform's code, which the file reads carry.
inline constexpr int kErrFileNotFound = platform::kFileNotFound;

}  // namespace talvex::store
