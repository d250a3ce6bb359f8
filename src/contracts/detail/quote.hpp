// Quoting of texts and code points with backslash escapes, as Go's strconv.Quote does it.
#pragma once

#include <string>
#include <string_view>

namespace talvex::contracts::detail {

// Whether a code point is shown as it is inside quotes: letters, marks, numbers, punctuation,
// symbols and the ASCII space. Controls, the other spaces and separators, format characters,
// private-use code points and noncharacters are not. Code points that Unicode has not assigned yet
// are taken as printable: the table stays small and none of them reach the program in practice.
bool isPrintable(char32_t rune) noexcept;

// `text` between `quote` characters. Invalid UTF-8 bytes become \xNN; with `asciiOnly` every
// non-ASCII code point is escaped as \uNNNN or \UNNNNNNNN.
void appendQuoted(std::string& out, std::string_view text, char quote, bool asciiOnly);
// One code point between single quotes; an invalid code point is shown as U+FFFD.
void appendQuotedRune(std::string& out, char32_t rune, bool asciiOnly);
// Whether `text` can be shown between backquotes unchanged: valid UTF-8 without controls other
// than tab, without a backquote and without a byte-order mark.
bool canBackquote(std::string_view text) noexcept;

}  // namespace talvex::contracts::detail
