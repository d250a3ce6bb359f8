// The reply of the system's command-line query for a process: a counted UTF-16 string (its length
// in bytes as a 16-bit value, the 16-bit capacity, then the address of the characters) followed by
// the characters themselves, all in the caller's buffer.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace talvex::winapi::detail {

// Replies outside 9 bytes .. 1 MiB are not read: a shorter one holds no text, and a longer one is no
// command line anyone started a process with (Windows caps them at 32,767 characters).
inline constexpr std::size_t kMinCommandLineInfoBytes = 9;
inline constexpr std::size_t kMaxCommandLineInfoBytes = 1'048'576;

bool commandLineInfoSizeUsable(std::size_t size) noexcept;

// The text of the counted string at the start of `reply`. The characters must lie wholly inside
// `reply` after the counted string's own header; anything else (a null or stray address, a length
// running past the end) gives the empty text rather than a read outside the buffer.
std::string commandLineFromInfo(std::span<const std::byte> reply);

}  // namespace talvex::winapi::detail
