// Unicode white space, ASCII case folding and UTF-8/UTF-16 conversion.
#include "contracts/text.hpp"

namespace talvex::contracts {

// Checks the listed White_Space code points first, then the U+2000..U+200A run in the default
// branch; U+200B lies outside that run and so is not space.
bool IsUnicodeSpace(char32_t r) noexcept {
  switch (r) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Unlike IsUnicodeSpace, this leaves out the vertical tab.
bool IsRegexSpace(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsASCIIDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Strips one decoded code point at a time from each end, so a three-byte U+3000 is removed whole.
// An invalid byte decodes to U+FFFD, which is not space, so it stops the trim.
std::string_view TrimSpace(std::string_view text) noexcept {
  while (!text.empty()) {
    DecodedRune first = DecodeRune(text);
    if (!IsUnicodeSpace(first.rune)) break;
    text.remove_prefix(first.size);
  }
  while (!text.empty()) {
    DecodedRune last = DecodeLastRune(text);
    if (!IsUnicodeSpace(last.rune)) break;
    text.remove_suffix(last.size);
  }
  return text;
}

bool IsBlank(std::string_view text) noexcept { return TrimSpace(text).empty(); }

// Works on bytes, so each byte of a multibyte character in `chars` counts on its own. When every
// byte is in `chars`, begin is npos and the result is empty; otherwise end >= begin, and end -
// begin + 1 is the kept length.
std::string_view TrimChars(std::string_view text, std::string_view chars) noexcept {
  std::size_t begin = text.find_first_not_of(chars);
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(chars);
  return text.substr(begin, end - begin + 1);
}

namespace {
// Only A..Z and a..z change; every byte of a UTF-8 multibyte sequence is 0x80 or above and passes
// through unchanged.
char lowerASCII(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperASCII(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperASCII(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

bool HasSuffixFoldASCII(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && EqualFoldASCII(text.substr(text.size() - suffix.size()), suffix);
}

bool HasPrefixFoldASCII(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualFoldASCII(text.substr(0, prefix.size()), prefix);
}

// The lead byte chooses the length and the payload bits. 0xC0, 0xC1 and 0xF5 and above are
// rejected outright. Empty input is the only case that returns size 0.
DecodedRune DecodeRune(std::string_view s) noexcept {
  constexpr DecodedRune kInvalid{0xFFFD, 1};
  if (s.empty()) return {0xFFFD, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size;
  char32_t rune;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) { size = 2; rune = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { size = 3; rune = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { size = 4; rune = b0 & 0x07; min = 0x10000; }
  else return kInvalid;
  // A truncated sequence counts as one invalid byte, so callers advance by 1 and resynchronise at
  // the next byte.
  if (s.size() < size) return kInvalid;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return kInvalid;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms (below `min`), values above U+10FFFF and encoded surrogates. Example:
  // E0 80 80 builds 0, which is under min 0x800, so it gives U+FFFD of size 1.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return kInvalid;
  return {rune, size};
}

DecodedRune DecodeLastRune(std::string_view s) noexcept {
  if (s.empty()) return {0xFFFD, 0};
  // A code point is at most four bytes: try the longest start that decodes to exactly the tail.
  std::size_t limit = s.size() < 4 ? s.size() : 4;
  // Tails that begin with a continuation byte are skipped. The first tail with a lead byte must
  // decode to exactly its own length, or else the last byte alone is one invalid byte. Example:
  // for "a" E3 80 80, the tails 80 and 80 80 are skipped, and E3 80 80 gives U+3000 of size 3.
  for (std::size_t size = 1; size <= limit; ++size) {
    std::string_view tail = s.substr(s.size() - size);
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;  // continuation byte
    DecodedRune r = DecodeRune(tail);
    if (r.size == size) return r;
    break;
  }
  return {0xFFFD, 1};
}

// Surrogates and values above U+10FFFF are written as U+FFFD. These range checks keep each shifted
// lead byte within its prefix bits.
void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Each invalid byte counts as one code point, since DecodeRune gives it size 1.
std::size_t RuneCount(std::string_view text) noexcept {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(DecodeRune(text).size);
    ++count;
  }
  return count;
}

// Reserving the byte count is enough, because no code point takes more UTF-16 units than UTF-8
// bytes. Example: U+1F600 gives v = 0xF600, which becomes 0xD83D then 0xDE00.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    DecodedRune r = DecodeRune(text);
    text.remove_prefix(r.size);
    if (r.rune < 0x10000) {
      out.push_back(static_cast<char16_t>(r.rune));
    } else {
      char32_t v = r.rune - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate combines only with a low surrogate right after it, and both units are
    // consumed: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendRune(out, unit);  // a lone surrogate becomes U+FFFD inside AppendRune
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  if (separator.empty()) {  // find("") matches everywhere without advancing: split per code point
    while (!text.empty()) {
      std::size_t size = DecodeRune(text).size;
      parts.push_back(text.substr(0, size));
      text.remove_prefix(size);
    }
    return parts;
  }
  // Every match closes a part, and the rest after the last match is always pushed, so n matches
  // give n+1 parts. "a,,b" split on "," gives "a", "", "b", and empty text gives one empty part.
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

}  // namespace talvex::contracts
