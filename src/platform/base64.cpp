// Standard Base64 encoding and decoding.
#include "platform/base64.hpp"

#include <array>
#include <cstddef>

#include "contracts/format.hpp"
#include "platform/errors.hpp"

namespace talvex::platform {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks bytes outside the alphabet; 0xFF cannot collide with a real index, which is 0 to 63.
constexpr std::uint8_t kInvalid = 0xFF;

// Built at compile time; "=" stays invalid here and is handled separately by DecodeBase64.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kInvalid;
  }
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

contracts::Error illegalAt(std::size_t position) {
  return contracts::Error(contracts::Format(kIllegalBase64Format, position));
}

// One input character with its position in the original text (line breaks removed).
struct Symbol {
  char c;
  std::size_t position;
};

// Keeps each character's position in the original text, so errors point into what the caller
// passed, not into the stripped sequence.
std::vector<Symbol> withoutLineBreaks(std::string_view text) {
  std::vector<Symbol> symbols;
  symbols.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      continue;
    }
    symbols.push_back({text[i], i});
  }
  return symbols;
}

}  // namespace

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Exact output size: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four 6-bit alphabet indices from the top.
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) {
    return out;
  }
  // For one byte "M" (0x4D) the group is 0x4D0000, indices 19 and 16, giving "TQ==".
  std::uint32_t group = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) {
    group |= std::uint32_t{bytes[i + 1]} << 8;
  }
  out.push_back(kAlphabet[(group >> 18) & 0x3F]);
  out.push_back(kAlphabet[(group >> 12) & 0x3F]);
  out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
  out.push_back('=');
  return out;
}

contracts::Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  const std::vector<Symbol> symbols = withoutLineBreaks(text);
  for (const Symbol& s : symbols) {
    // The whole text is validated before any decoding, so a stray character is reported even when
    // an earlier group is also malformed.
    if (s.c != '=' && kDecodeTable[static_cast<unsigned char>(s.c)] == kInvalid) {
      return illegalAt(s.position);
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(symbols.size() / 4 * 3);
  for (std::size_t g = 0; g < symbols.size(); g += 4) {
    if (g + 4 > symbols.size()) {
      return illegalAt(symbols.back().position + 1);  // the group ends before its fourth symbol
    }
    std::uint32_t group = 0;
    int data = 0;  // symbols of this group before any padding
    for (int k = 0; k < 4; ++k) {
      const Symbol s = symbols[g + k];
      if (s.c == '=') {
        break;
      }
      const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(s.c)];
      group |= std::uint32_t{value} << (18 - 6 * k);
      ++data;
    }
    if (data < 2) {  // one symbol carries less than a byte
      return illegalAt(symbols[g + data].position);
    }
    // "x=" must be followed by "=", and padding ends the text.
    for (int k = data; k < 4; ++k) {
      if (symbols[g + k].c != '=') {
        return illegalAt(symbols[g + k].position);
      }
    }
    // Padding is allowed only in the last group; anything after it is an error at that group's
    // next symbol.
    if (data < 4 && g + 4 < symbols.size()) {
      return illegalAt(symbols[g + 4].position);
    }
    // Output bytes follow the data symbols: 2 give 1 byte, 3 give 2, 4 give 3; "TQ==" decodes back
    // to 0x4D.
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (data >= 3) {
      out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    if (data == 4) {
      out.push_back(static_cast<std::uint8_t>(group));
    }
  }
  return out;
}

}  // namespace talvex::platform
