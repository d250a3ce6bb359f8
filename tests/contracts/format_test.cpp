/*
 * Pins down Format, FormatDuration, Quote and Errorf, which builds an Error from a format and
 * wraps the first %w argument as its cause. Each row is formatted while its table is built and
 * compared in expectCases, so one failing row does not hide the rest. Beyond the usual printf
 * verbs and flags there are extras: %v for a value's plain form, %q for quoting, %t for booleans,
 * %b and %O for binary and octal, and %w for errors. An argument that does not fit its verb is
 * written into the output as a %!verb(kind=value) marker, and nothing fails.
 */
#include "contracts/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace talvex::contracts {
namespace {

using namespace std::chrono_literals;

// Each case is formatted where the table is built; the loop compares and names the failing row.
struct Case {
  const char* what;
  std::string got;
  std::string want;
};

// Taking the array by reference keeps its size N, so one helper loops over tables of any length.
template <std::size_t N>
void expectCases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Format, PrintsIntegersWithFlagsWidthAndPrecision) {
  // Zero padding goes after the sign, giving -0042. A minus flag overrides the zero flag. A
  // precision sets the minimum digit count and turns zero padding into blanks, so %08.3d of 7 is
  // five blanks then 007. Precision 0 prints nothing at all for the value zero. A char argument is
  // taken as its number, so 'A' is 65.
  const Case cases[] = {
      {"plain", Format("%d", 42), "42"},
      {"negative", Format("%d", -42), "-42"},
      {"int64 min", Format("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"uint64 max", Format("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"plus flag", Format("%+d", 5), "+5"},
      {"space flag", Format("% d", 5), " 5"},
      {"width", Format("%5d", 42), "   42"},
      {"left justified", Format("%-5d|", 42), "42   |"},
      {"zero padding after the sign", Format("%05d", -42), "-0042"},
      {"zero padding with plus", Format("%+05d", 42), "+0042"},
      {"minus wins over zero", Format("%-05d|", 42), "42   |"},
      {"precision gives minimum digits", Format("%.3d", 7), "007"},
      {"precision turns zero padding into blanks", Format("%08.3d", 7), "     007"},
      {"precision zero prints no digits for zero", Format("[%.0d]", 0), "[]"},
      {"date fields", Format("%04d-%02d-%02d", 2024, 2, 5), "2024-02-05"},
      {"char is a number", Format("%d", 'A'), "65"},
      {"unsigned char", Format("%d", static_cast<unsigned char>(200)), "200"},
      {"%v is decimal", Format("%v", -7), "-7"},
      {"%s prints the decimal", Format("%s", 12), "12"},
  };
  expectCases(cases);
}

// A negative value in hex keeps a minus sign instead of its two's-complement bits. # adds 0x, 0X
// or a leading 0, while %O always prefixes 0o.
TEST(Format, PrintsIntegersInOtherBases) {
  const Case cases[] = {
      {"lower hex", Format("%x", 255), "ff"},
      {"upper hex", Format("%X", 255), "FF"},
      {"MAC pair", Format("%02X-%02X", 0x0a, 0xff), "0A-FF"},
      {"negative hex", Format("%x", -255), "-ff"},
      {"hex prefix", Format("%#x", 255), "0xff"},
      {"upper hex prefix", Format("%#X", 255), "0XFF"},
      {"binary", Format("%08b", 5), "00000101"},
      {"octal", Format("%o", 8), "10"},
      {"octal with leading zero", Format("%#o", 8), "010"},
      {"octal with 0o", Format("%O", 8), "0o10"},
  };
  expectCases(cases);
}

TEST(Format, PrintsCodePoints) {
  const Case cases[] = {
      {"ASCII", Format("%c", 'A'), "A"},
      {"CJK", Format("%c", 0x4E2D), "中"},
      {"astral", Format("%c", 0x1F600), "\U0001F600"},
      {"negative", Format("%c", -1), "\uFFFD"},
      {"surrogate", Format("%c", 0xD800), "\uFFFD"},
      {"beyond Unicode", Format("%c", 0x110000), "\uFFFD"},
      {"width", Format("%3c|", 'x'), "  x|"},
      {"quoted", Format("%q", 'x'), "'x'"},
      {"quoted quote", Format("%q", '\''), "'\\''"},
      {"quoted newline", Format("%q", '\n'), "'\\n'"},
      {"quoted CJK", Format("%q", 0x4E2D), "'中'"},
      {"quoted ASCII only", Format("%+q", 0x4E2D), "'\\u4e2d'"},
  };
  expectCases(cases);
}

TEST(Format, PrintsFloats) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding works on the binary value with ties to even. 2.25 is exact in binary, so it gives
  // 2.2, and %.0f of 2.5 gives 2. %v writes the shortest text that reads back as the same double
  // and switches to an exponent at one million. Infinity prints as +Inf under %v and is padded
  // with blanks even under the zero flag. NaN gets a sign only from the plus flag.
  const Case cases[] = {
      {"one decimal", Format("%.1f", 3.14159), "3.1"},
      {"one decimal rounds up", Format("%.1f", 0.96), "1.0"},
      {"one decimal of a latency", Format("%.1f", 850.0), "850.0"},
      {"exact half rounds to even", Format("%.1f", 2.25), "2.2"},
      {"default precision", Format("%f", 1.5), "1.500000"},
      {"no decimals", Format("%.0f", 2.5), "2"},
      {"width", Format("%6.2f", 3.14159), "  3.14"},
      {"left justified", Format("%-8.2f|", 3.14159), "3.14    |"},
      {"plus", Format("%+.1f", 2.0), "+2.0"},
      {"zeros after the sign", Format("%08.3f", -3.14159), "-003.142"},
      {"space", Format("% .1f", 2.0), " 2.0"},
      {"exponent", Format("%e", 123456.789), "1.234568e+05"},
      {"upper exponent", Format("%E", 123456.789), "1.234568E+05"},
      {"shortest small", Format("%g", 0.00001234), "1.234e-05"},
      {"general with precision", Format("%.3g", 1234.0), "1.23e+03"},
      {"plain", Format("%v", 1.5), "1.5"},
      {"plain million uses exponent", Format("%v", 1e6), "1e+06"},
      {"plain below a million", Format("%v", 123456.0), "123456"},
      {"plain shortest round trip", Format("%v", 0.1 + 0.2), "0.30000000000000004"},
      {"plain float", Format("%v", 1.5f), "1.5"},
      {"negative zero", Format("%v", -0.0), "-0"},
      {"%s prints the plain form", Format("%s", 2.5), "2.5"},
      {"infinity", Format("%v", inf), "+Inf"},
      {"negative infinity", Format("%.1f", -inf), "-Inf"},
      {"infinity is never zero padded", Format("%06.1f", inf), "  +Inf"},
      {"NaN", Format("%v", std::nan("")), "NaN"},
      {"NaN with plus", Format("%+v", std::nan("")), "+NaN"},
  };
  expectCases(cases);
}

TEST(Format, PrintsTexts) {
  const std::string owned = "owned";
  const char* null = nullptr;
  // A null char pointer prints as empty text. Width and precision count code points rather than
  // bytes, so two three-byte CJK characters fill two of five columns. %x on text dumps its bytes
  // in hex: the space flag separates them, and # adds 0x once, or before each byte when combined
  // with the space flag. %% consumes no argument.
  const Case cases[] = {
      {"as it is", Format("%s", "abc"), "abc"},
      {"std::string", Format("%s", owned), "owned"},
      {"string_view", Format("%s", std::string_view("view")), "view"},
      {"null pointer is empty", Format("[%s]", null), "[]"},
      {"%v", Format("%v", "abc"), "abc"},
      {"width", Format("%5s|", "ab"), "   ab|"},
      {"left justified", Format("%-5s|", "ab"), "ab   |"},
      {"width counts code points", Format("%5s|", "中文"), "   中文|"},
      {"precision counts code points", Format("%.2s", "中文字"), "中文"},
      {"lower hex bytes", Format("%x", "hi"), "6869"},
      {"upper hex bytes", Format("%X", "\xab"), "AB"},
      {"spaced hex bytes", Format("% x", "hi"), "68 69"},
      {"hex bytes with prefix", Format("%#x", "hi"), "0x6869"},
      {"spaced hex bytes with prefixes", Format("%# x", "hi"), "0x68 0x69"},
      {"bool", Format("%v %t", true, false), "true false"},
      {"bool with %s", Format("%s", true), "true"},
      {"bool width", Format("%5t|", true), " true|"},
      {"percent sign", Format("100%%"), "100%"},
      {"percent after a number", Format("%d%%", 50), "50%"},
  };
  expectCases(cases);
}

TEST(Format, QuotesTextsWithEscapes) {
  const Case cases[] = {
      {"empty", Format("%q", ""), R"("")"},
      {"quote and backslash", Format("%q", R"(a"b\c)"), R"("a\"b\\c")"},
      {"named escapes", Format("%q", "\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")"},
      {"other controls and DEL", Format("%q", "\x01\x1f\x7f"), R"("\x01\x1f\x7f")"},
      {"invalid byte", Format("%q", "a\xff"), R"("a\xff")"},
      {"truncated sequence", Format("%q", "\xe4\xb8"), R"("\xe4\xb8")"},
      {"printable non-ASCII kept", Format("%q", "中文é😀"), "\"中文é😀\""},
      {"C1 control", Format("%q", "\u0085"), R"("\u0085")"},
      {"no-break space", Format("%q", "\u00a0"), R"("\u00a0")"},
      {"line separator", Format("%q", "\u2028"), R"("\u2028")"},
      {"paragraph separator", Format("%q", "\u2029"), R"("\u2029")"},
      {"ideographic space", Format("%q", "\u3000"), R"("\u3000")"},
      {"zero-width space", Format("%q", "\u200b"), R"("\u200b")"},
      {"byte-order mark", Format("%q", "\ufeff"), R"("\ufeff")"},
      {"private use", Format("%q", "\ue000"), R"("\ue000")"},
      {"astral private use", Format("%q", "\U000F0000"), R"("\U000f0000")"},
      {"ASCII only", Format("%+q", "中😀"), R"("\u4e2d\U0001f600")"},
      {"backquoted", Format("%#q", R"(a"b)"), "`a\"b`"},
      {"backquote impossible", Format("%#q", "a`b"), R"("a`b")"},
      {"precision before quoting", Format("%.2q", "中文字"), "\"中文\""},
      {"width around the quotes", Format("%6q|", "ab"), "  \"ab\"|"},
      {"Quote", Quote("a\tb"), R"("a\tb")"},
  };
  expectCases(cases);
}

TEST(Format, PrintsErrorsAndDurations) {
  const Error err("磁盘已满");
  // An error prints its message under %v, %s, %w and %q. A duration prints in FormatDuration's
  // unit form under every verb the rows use except %d, which gives the raw nanosecond count.
  const Case cases[] = {
      {"error %v", Format("%v", err), "磁盘已满"},
      {"error %s", Format("%s", err), "磁盘已满"},
      {"error %w", Format("保存失败: %w", err), "保存失败: 磁盘已满"},
      {"error %q", Format("%q", Error("a\"b")), R"("a\"b")"},
      {"duration 15s", Format("%v", 15s), "15s"},
      {"duration 1.5s", Format("%s", 1500ms), "1.5s"},
      {"duration 300ms", Format("%v", 300ms), "300ms"},
      {"duration 2m0s", Format("%v", 2min), "2m0s"},
      {"duration 0s", Format("%v", 0s), "0s"},
      {"duration quoted", Format("%q", 15s), R"("15s")"},
      {"duration %d is nanoseconds", Format("%d", 1s), "1000000000"},
      {"duration width", Format("%5v|", 15s), "  15s|"},
  };
  expectCases(cases);
}

TEST(Format, MarksMisfitsInsteadOfFailing) {
  // Each misfit becomes %!verb(kind=value) in place, with kind a short type name such as int,
  // uint, float, string or duration. Flags still apply to the value inside the marker, so width 5
  // pads "ab". A verb with no argument left gives (MISSING). Leftover arguments are listed once at
  // the end under EXTRA. A trailing percent, with or without flags, gives NOVERB. An oversized
  // width is read as no verb, so its argument is reported as extra.
  const Case cases[] = {
      {"text for %d", Format("%d", "abc"), "%!d(string=abc)"},
      {"int for %f", Format("%f", 5), "%!f(int=5)"},
      {"unsigned for %t", Format("%t", 5u), "%!t(uint=5)"},
      {"bool for %d", Format("%d", true), "%!d(bool=true)"},
      {"bool for %x", Format("%x", true), "%!x(bool=true)"},
      {"text for %t", Format("%t", "x"), "%!t(string=x)"},
      {"float for %d", Format("%d", 1.5), "%!d(float=1.5)"},
      {"error for %d", Format("%d", Error("boom")), "%!d(error=boom)"},
      {"duration for %f", Format("%f", 15s), "%!f(duration=15s)"},
      {"text for %w", Format("%w", "text"), "%!w(string=text)"},
      {"unknown verb", Format("%z", 5), "%!z(int=5)"},
      {"non-ASCII verb", Format("%中", 1), "%!中(int=1)"},
      {"flags carry into the marker", Format("%5d", "ab"), "%!d(string=   ab)"},
      {"missing argument", Format("%s"), "%!s(MISSING)"},
      {"second argument missing", Format("%d %d", 1), "1 %!d(MISSING)"},
      {"extra arguments", Format("hi", 1, "x", 15s), "hi%!(EXTRA int=1, string=x, duration=15s)"},
      {"lone percent at the end", Format("abc%"), "abc%!(NOVERB)"},
      {"flags without verb", Format("abc%-"), "abc%!(NOVERB)"},
      {"absurd width", Format("%99999999d", 1), "%!(NOVERB)%!(EXTRA int=1)"},
  };
  expectCases(cases);
}

TEST(FormatDuration, WritesThePlainForm) {
  // Below one second the units run from ns through µs to ms. From a second up the form is hours,
  // minutes and seconds with fractional seconds, and the smaller fields are always written once a
  // larger one appears, as in 2m0s and 1h0m0s. The minimum's magnitude is one nanosecond more than
  // the maximum's, so the two extreme rows differ in sign and in the last digit.
  struct DurationCase {
    std::chrono::nanoseconds duration;
    const char* want;
  };
  const DurationCase cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {800ns, "800ns"},
      {1200ns, "1.2µs"},
      {15us, "15µs"},
      {300ms, "300ms"},
      {1500us, "1.5ms"},
      {15s, "15s"},
      {1500ms, "1.5s"},
      {2min, "2m0s"},
      {90min, "1h30m0s"},
      {1h, "1h0m0s"},
      {1h + 1min + 1500ms, "1h1m1.5s"},
      {-1500ms, "-1.5s"},
      {-300ms, "-300ms"},
      {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.duration), c.want);
  }
}

TEST(Errorf, KeepsTheFirstWrappedErrorAsCause) {
  // The message has the cause's text put where %w stood. Errorf's own code is 0, but the cause
  // keeps its code 7, so has(7) finds it through the chain.
  const Error root("磁盘已满", 7);
  const Error err = Errorf("保存设置失败：%w", root);
  EXPECT_EQ(err.message(), "保存设置失败：磁盘已满");
  EXPECT_EQ(err.code(), 0);
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->message(), "磁盘已满");
  EXPECT_EQ(err.cause()->code(), 7);
  EXPECT_TRUE(err.has(7));
}

// Each Errorf level wraps the Error below it, which gives a three-link chain that has() searches
// down to the root's code 3.
TEST(Errorf, BuildsAChainThroughNestedWraps) {
  const Error outer = Errorf("outer: %w", Errorf("middle: %w", Error("root", 3)));
  EXPECT_EQ(outer.message(), "outer: middle: root");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "middle: root");
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), "root");
  EXPECT_EQ(outer.cause()->cause()->cause(), nullptr);
  EXPECT_TRUE(outer.has(3));
  EXPECT_FALSE(outer.has(4));
}

TEST(Errorf, WrapsOnlyWhatPercentWConsumed) {
  struct WrapCase {
    const char* what;
    Error err;
    const char* message;
    const char* causeMessage;  // null: no cause
  };
  const Error a("a");
  const Error b("b");
  // Only an Error consumed by %w becomes the cause. %v prints an error without wrapping it, and
  // with two %w only the first is kept. A %w that gets text, or gets no argument, writes a misfit
  // marker and leaves no cause.
  const WrapCase cases[] = {
      {"no arguments", Errorf("plain"), "plain", nullptr},
      {"error shown with %v", Errorf("x: %v", a), "x: a", nullptr},
      {"two wraps keep the first", Errorf("%w, %w", a, b), "a, b", "a"},
      {"%v before %w", Errorf("%v then %w", a, b), "a then b", "b"},
      {"text for %w", Errorf("x: %w", "text"), "x: %!w(string=text)", nullptr},
      {"missing argument", Errorf("x: %w"), "x: %!w(MISSING)", nullptr},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.err.message(), c.message);
    // A null causeMessage means the row expects no cause. Otherwise the cause must exist before
    // its message is read.
    if (c.causeMessage == nullptr) {
      EXPECT_EQ(c.err.cause(), nullptr);
    } else {
      ASSERT_NE(c.err.cause(), nullptr);
      EXPECT_EQ(c.err.cause()->message(), c.causeMessage);
    }
  }
}

}  // namespace
}  // namespace talvex::contracts
