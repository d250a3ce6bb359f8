/*
 * Table-driven checks for the byte and UTF-8 helpers: trimming, blank tests, ASCII-only case
 * folding, decoding one rune from either end, encoding, counting, UTF-16 conversion and splitting.
 * Invalid input appears throughout, and the shared rule is that each bad byte becomes one U+FFFD
 * of size one rather than an error, so none of these helpers fails. Each loop sets SCOPED_TRACE so
 * a failing row names its input.
 */
#include "contracts/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvex::contracts {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {" a ", "a"},
      {"\t\n\v\f\r x\r\n", "x"},
      {"\u00a0节点\u3000", "节点"},              // pasted Chinese text brings these two
      {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f x", "x"},
      {"a b", "a b"},                          // inner blanks stay
      {"\u3000", ""},
      {"", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},      // zero-width space is not white space
      {"\xff ", "\xff"},                       // an invalid byte is not white space
      {" \xe3\x80", "\xe3\x80"},               // nor a truncated U+3000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimSpace(c.text), c.want);
    // IsBlank is tied to TrimSpace: a text is blank exactly when trimming leaves nothing, so the
    // zero-width and invalid-byte rows are not blank.
    EXPECT_EQ(IsBlank(c.text), c.want.empty());
  }
}

TEST(IsRegexSpace, MatchesTheRegexBlanksOnly) {
  for (char c : std::string_view("\t\n\f\r ")) EXPECT_TRUE(IsRegexSpace(c)) << int(c);
  // Vertical tab is the one C white-space byte left out, so IsRegexSpace is narrower than isspace.
  for (char c : std::string_view("\va0_")) EXPECT_FALSE(IsRegexSpace(c)) << int(c);
}

TEST(TrimChars, RemovesTheGivenBytesAtBothEnds) {
  EXPECT_EQ(TrimChars("--a-b--", "-"), "a-b");
  EXPECT_EQ(TrimChars("\"'x'\"", "\"'"), "x");
  EXPECT_EQ(TrimChars("----", "-"), "");
  // The second argument is a set of bytes, not a substring, and an empty set trims nothing.
  EXPECT_EQ(TrimChars("abc", ""), "abc");
}

TEST(CaseFolding, FoldsASCIILettersOnly) {
  // Only A to Z change; the accented letters are multi-byte UTF-8 and pass through untouched,
  // which is also why À and à do not compare equal.
  EXPECT_EQ(ToLowerASCII("Game.EXE ÀÉ"), "game.exe ÀÉ");
  EXPECT_EQ(ToUpperASCII("game.exe àé"), "GAME.EXE àé");
  EXPECT_TRUE(EqualFoldASCII("LDPlayer.exe", "ldplayer.EXE"));
  EXPECT_FALSE(EqualFoldASCII("À", "à"));
  EXPECT_FALSE(EqualFoldASCII("abc", "abcd"));
  EXPECT_TRUE(HasSuffixFoldASCII("dnplayer.EXE", ".exe"));
  EXPECT_FALSE(HasSuffixFoldASCII("exe", ".exe"));
  EXPECT_TRUE(HasPrefixFoldASCII("VMware-vmx", "vmware"));
  EXPECT_FALSE(HasPrefixFoldASCII("vm", "vmware"));
}

TEST(DecodeRune, DecodesOneCodePointOrReplacesOneByte) {
  struct Case {
    std::string_view text;
    char32_t rune;
    std::size_t size;
  };
  // Each result reports how many bytes it used. A real U+FFFD takes three bytes while every
  // rejected sequence takes one, so the size tells them apart, and empty input gives size zero.
  const Case cases[] = {
      {"A", U'A', 1},
      {"é", 0xE9, 2},
      {"中文", 0x4E2D, 3},
      {"😀", 0x1F600, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},      // a real U+FFFD
      {"\xff", 0xFFFD, 1},
      {"\xe4\xb8", 0xFFFD, 1},          // truncated
      {"\xc0\x80", 0xFFFD, 1},          // overlong NUL
      {"\xed\xa0\x80", 0xFFFD, 1},      // encoded surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\xe4x", 0xFFFD, 1},             // continuation missing
      {"", 0xFFFD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    DecodedRune r = DecodeRune(c.text);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(DecodeLastRune, DecodesTheFinalCodePoint) {
  struct Case {
    std::string_view text;
    char32_t rune;
    std::size_t size;
  };
  // Decoding from the end backs up only as far as one valid sequence allows; in the
  // too-many-continuations row the first two bytes already form a complete rune, so the last byte
  // stands alone.
  const Case cases[] = {
      {"a中", 0x4E2D, 3},
      {"x😀", 0x1F600, 4},
      {"ab", U'b', 1},
      {"a\xe4\xb8", 0xFFFD, 1},   // truncated at the end
      {"\xc2\xa0\xa0", 0xFFFD, 1},  // one continuation byte too many
      {"\x80", 0xFFFD, 1},
      {"", 0xFFFD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    DecodedRune r = DecodeLastRune(c.text);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(AppendRune, EncodesValidCodePointsAndReplacesTheRest) {
  // 0xD800 is a surrogate and 0x110000 is past the last code point, so each appends the three
  // bytes of U+FFFD instead.
  std::string out;
  for (char32_t r : {char32_t(U'a'), char32_t(0xE9), char32_t(0x4E2D), char32_t(0x1F600), char32_t(0xD800),
                     char32_t(0x110000)}) {
    AppendRune(out, r);
  }
  EXPECT_EQ(out, "aé中😀\uFFFD\uFFFD");
}

TEST(RuneCount, CountsInvalidBytesOneEach) {
  EXPECT_EQ(RuneCount("a中😀"), 3u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);
  EXPECT_EQ(RuneCount(""), 0u);
}

TEST(Utf16, RoundTripsASurrogatePair) {
  const std::string text = "a中😀";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', char16_t(0x4E2D), char16_t(0xD83D), char16_t(0xDE00)}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf16, ReplacesWhatCannotBeConverted) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string want;
  };
  // Each unpaired surrogate becomes its own U+FFFD; a low half followed by a high half is not a
  // pair, so it yields two.
  const Case cases[] = {
      {"lone high surrogate", {char16_t(0xD800), u'a'}, "\uFFFDa"},
      {"lone high surrogate at the end", {u'a', char16_t(0xD83D)}, "a\uFFFD"},
      {"lone low surrogate", {char16_t(0xDC00)}, "\uFFFD"},
      {"pair in the wrong order", {char16_t(0xDE00), char16_t(0xD83D)}, "\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.want);
  }
  EXPECT_EQ(Utf8ToUtf16("a\xff"), (std::u16string{u'a', char16_t(0xFFFD)}));
}

TEST(Split, KeepsEmptyParts) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(Split("a,b,,c", ","), (Parts{"a", "b", "", "c"}));
  // Empty input still yields one empty part, and a text that is only the separator yields two.
  EXPECT_EQ(Split("", ","), (Parts{""}));
  EXPECT_EQ(Split(",", ","), (Parts{"", ""}));
  EXPECT_EQ(Split("a--b", "--"), (Parts{"a", "b"}));
}

TEST(Split, EmptySeparatorSplitsPerCodePoint) {
  using Parts = std::vector<std::string_view>;
  // With no separator each part is one rune as DecodeRune steps it, so the invalid byte is a part
  // of its own and empty input gives no parts at all.
  EXPECT_EQ(Split("a中\xff", ""), (Parts{"a", "中", "\xff"}));
  EXPECT_EQ(Split("", ""), Parts{});
}

}  // namespace
}  // namespace talvex::contracts
