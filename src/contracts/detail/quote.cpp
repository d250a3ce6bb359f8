// Backslash-escaped quoting of texts and code points.
#include "contracts/detail/quote.hpp"

#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::contracts::detail {

namespace {

// Hex digits indexed by a nibble value 0..15; appendHex picks one digit per four bits from it.
constexpr char kHex[] = "0123456789abcdef";

struct RuneRange {
  char32_t first;
  char32_t last;
};

// Non-printable code points above the C1 controls, in ascending order.
constexpr RuneRange kNotPrintable[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},
    {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
    {0xF0000, 0x10FFFF},
};

// A code point is valid when it is at most U+10FFFF and not a UTF-16 surrogate (U+D800..U+DFFF);
// invalid ones are shown as U+FFFD.
bool isValidRune(char32_t rune) noexcept { return rune <= 0x10FFFF && (rune < 0xD800 || rune > 0xDFFF); }

// Emits exactly `digits` hex digits, most significant first and zero-padded, and drops any bits
// above digits*4: value 0x7 with 2 digits gives "07".
void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

void appendEscapedRune(std::string& out, char32_t rune, char quote, bool asciiOnly) {
  // The cast keeps a quote byte above 0x7F from sign-extending before the comparison.
  if (rune == static_cast<unsigned char>(quote) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (isPrintable(rune) && (!asciiOnly || rune < 0x80)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  if (rune < ' ' || rune == 0x7F) {
    out.append("\\x");
    appendHex(out, rune, 2);
  } else if (!isValidRune(rune)) {
    out.append("\\ufffd");
  } else if (rune < 0x10000) {
    out.append("\\u");
    appendHex(out, rune, 4);
  } else {
    out.append("\\U");
    appendHex(out, rune, 8);
  }
}

}  // namespace

// The table walk depends on ascending order: the first range that starts above the rune means the
// rune sits in a gap between ranges, so it is printable. For U+00E9 it passes the first two ranges
// and stops at the one starting at 0x0600, giving true.
bool isPrintable(char32_t rune) noexcept {
  if (rune < 0x7F) return rune >= 0x20;
  if (rune <= 0x9F) return false;  // DEL and the C1 controls
  if ((rune & 0xFFFE) == 0xFFFE) return false;  // the two noncharacters at the end of every plane
  for (const RuneRange& range : kNotPrintable) {
    if (rune < range.first) return true;
    if (rune <= range.last) return false;
  }
  return false;  // beyond U+10FFFF
}

// A real U+FFFD in the text is three bytes long, so it fails the size test and is escaped as a
// rune like any other.
void appendQuoted(std::string& out, std::string_view text, char quote, bool asciiOnly) {
  out.push_back(quote);
  while (!text.empty()) {
    DecodedRune r = DecodeRune(text);
    if (r.rune == 0xFFFD && r.size == 1) {  // a byte that starts no valid sequence
      out.append("\\x");
      // `text[0]` is still the offending byte here because the prefix is only removed after this
      // branch.
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else {
      appendEscapedRune(out, r.rune, quote, asciiOnly);
    }
    text.remove_prefix(r.size);
  }
  out.push_back(quote);
}

void appendQuotedRune(std::string& out, char32_t rune, bool asciiOnly) {
  if (!isValidRune(rune)) rune = 0xFFFD;
  out.push_back('\'');
  appendEscapedRune(out, rune, '\'', asciiOnly);
  out.push_back('\'');
}

// Multi-byte runes pass unless they are a byte-order mark. A single-byte U+FFFD marks an invalid
// byte. ASCII controls other than tab, DEL and the backquote itself all refuse. "a\tb" gives true;
// "a`b" gives false.
bool canBackquote(std::string_view text) noexcept {
  while (!text.empty()) {
    DecodedRune r = DecodeRune(text);
    text.remove_prefix(r.size);
    if (r.size > 1) {
      if (r.rune == 0xFEFF) return false;  // invisible, so it must not hide between backquotes
      continue;
    }
    if (r.rune == 0xFFFD) return false;
    if ((r.rune < ' ' && r.rune != '\t') || r.rune == '`' || r.rune == 0x7F) return false;
  }
  return true;
}

}  // namespace talvex::contracts::detail
