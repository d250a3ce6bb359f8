// Text helpers with the meanings TALVEX uses everywhere: "trim" and "blank" are Unicode white space
// (pasted Chinese text brings U+00A0 and U+3000), name comparison is ASCII case folding, and every
// Win32 call gets UTF-16 converted from UTF-8 (never the ANSI code page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::contracts {

// Unicode white space as the Unicode White_Space property has it (U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 beside the ASCII ones).
bool IsUnicodeSpace(char32_t rune) noexcept;
// ASCII white space as regular expressions' \s has it: tab, line feed, form feed, carriage return, space.
bool IsRegexSpace(char c) noexcept;
bool IsASCIIDigit(char c) noexcept;

std::string_view TrimSpace(std::string_view text) noexcept;
bool IsBlank(std::string_view text) noexcept;
// Removes every leading and trailing character that is one of `chars` (single bytes).
std::string_view TrimChars(std::string_view text, std::string_view chars) noexcept;

std::string ToLowerASCII(std::string_view text);
std::string ToUpperASCII(std::string_view text);
bool EqualFoldASCII(std::string_view a, std::string_view b) noexcept;
bool HasSuffixFoldASCII(std::string_view text, std::string_view suffix) noexcept;
bool HasPrefixFoldASCII(std::string_view text, std::string_view prefix) noexcept;

// One code point decoded from the front of `text`; invalid or truncated UTF-8 gives U+FFFD of size 1.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune DecodeRune(std::string_view text) noexcept;
// The last code point of `text`, decoded as DecodeRune does.
DecodedRune DecodeLastRune(std::string_view text) noexcept;
void AppendRune(std::string& out, char32_t rune);
std::size_t RuneCount(std::string_view text) noexcept;

// Invalid input becomes U+FFFD; the conversions never fail.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Splits at every occurrence of `separator`; keeps empty parts. An empty separator splits after
// every code point (an invalid byte is one part of its own).
std::vector<std::string_view> Split(std::string_view text, std::string_view separator);

}  // namespace talvex::contracts
