// Byte helpers for tests: byte blocks from literals and texts, text back from bytes, joining blocks
// and printing them as hex. Header-only, so any test binary can use it without linking the support
// library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::test {

// Bytes from small literals: Bytes({0x05, 0x01, 0x00}). A literal above 0xFF does not compile.
inline std::vector<std::byte> Bytes(std::initializer_list<std::uint8_t> values) {
  std::vector<std::byte> out;
  out.reserve(values.size());
  for (std::uint8_t v : values) {
    out.push_back(static_cast<std::byte>(v));
  }
  return out;
}

// The bytes of a text as they stand (user names, host names).
inline std::vector<std::byte> BytesOf(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::transform(text.begin(), text.end(), out.begin(), [](char c) { return static_cast<std::byte>(c); });
  return out;
}

// The text that bytes spell, byte for byte (what a peer echoed, a decrypted payload).
inline std::string TextOf(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Joins byte blocks in order, so an expected message can be written field by field.
inline std::vector<std::byte> Concat(std::initializer_list<std::vector<std::byte>> parts) {
  std::vector<std::byte> out;
  for (const std::vector<std::byte>& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// "05 01 00": bytes as upper-case hex pairs, for failure messages.
inline std::string Hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::byte b : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kDigits[std::to_integer<unsigned>(b) >> 4];
    out += kDigits[std::to_integer<unsigned>(b) & 0xF];
  }
  return out;
}

}  // namespace talvex::test
