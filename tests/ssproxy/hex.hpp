// Hex texts of test vectors as bytes, for the Shadowsocks tests.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace talvex::test {

// "0a1B" -> {0x0a, 0x1b}; blanks between digits are skipped so long vectors can be wrapped.
inline std::vector<std::byte> FromHex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::byte> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    const int d = digit(c);
    if (d < 0) throw std::invalid_argument("FromHex: not a hex digit");
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::byte>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("FromHex: odd number of digits");
  return out;
}

// Consecutive byte values: Sequence(0x40, 3) -> {0x40, 0x41, 0x42}.
inline std::vector<std::byte> Sequence(unsigned first, std::size_t count) {
  std::vector<std::byte> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::byte>(first + i);
  return out;
}

inline std::vector<std::byte> Repeat(unsigned value, std::size_t count) {
  return std::vector<std::byte>(count, static_cast<std::byte>(value));
}

}  // namespace talvex::test
