/*
 * Tests the pull-style JsonReader. Callers step through a document with BeginObject or BeginArray,
 * NextKey or NextElement, Peek, the Read calls and Skip, then call Finish to check that nothing
 * but whitespace follows. Errors are not returned per call. The reader keeps the first one, and
 * after it every call gives false or empty results while failed() and error() report that first
 * message. The syntax table pins the exact wording of each error.
 */
#include "store/detail/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::store::detail {
namespace {

using Kind = JsonReader::Kind;

// Skips one value and checks that nothing follows; "" when the text is valid, else the error.
std::string checkSyntax(std::string_view text) {
  JsonReader r(text);
  r.Skip();
  r.Finish();
  // An empty string can stand for success because no error message in the table is empty.
  return r.failed() ? r.error().message() : "";
}

struct Syntax {
  std::string_view text;
  std::string_view error;  // "" for valid text
};

// Each row names only the first error. For example, "01" fails after the top-level value 0 and not
// as a bad number, since a leading zero ends the number.
const Syntax kSyntax[] = {
    {R"({"a":[1,-2.5e+3,0,true,false,null,"x",{}],"b":{}})", ""},
    {" \t\r\n[ ] ", ""},
    {"-0", ""},
    {"0.5E-7", ""},
    {"", "unexpected end of JSON input"},
    {"   ", "unexpected end of JSON input"},
    {"[1,2", "unexpected end of JSON input"},
    {R"({"a")", "unexpected end of JSON input"},
    {R"("abc)", "unexpected end of JSON input"},
    {"x", "invalid character 'x' looking for beginning of value"},
    {"[1,]", "invalid character ']' looking for beginning of value"},
    {"[1 2]", "invalid character '2' after array element"},
    {R"({"a" 1})", "invalid character '1' after object key"},
    {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
    {"{1:2}", "invalid character '1' looking for beginning of object key string"},
    {"{} {}", "invalid character '{' after top-level value"},
    {"01", "invalid character '1' after top-level value"},
    {"1.", "unexpected end of JSON input"},
    {"1.x", "invalid character 'x' after decimal point in numeric literal"},
    {"1e", "unexpected end of JSON input"},
    {"1e+x", "invalid character 'x' in exponent of numeric literal"},
    {"-x", "invalid character 'x' in numeric literal"},
    {"+1", "invalid character '+' looking for beginning of value"},
    {"tru", "unexpected end of JSON input"},
    {"nul1", "invalid character '1' in literal null (expecting 'l')"},
    {"fals e", "invalid character ' ' in literal false (expecting 'e')"},
    {R"("\x")", "invalid character 'x' in string escape code"},
    {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
    {"\"a\tb\"", R"(invalid character '\t' in string literal)"},
    {"\"a\x01\"", R"(invalid character '\x01' in string literal)"},
    {"'a'", R"(invalid character '\'' looking for beginning of value)"},
};

TEST(JsonReader, AcceptsJsonAndNamesTheFirstSyntaxError) {
  for (const Syntax& s : kSyntax) {
    EXPECT_EQ(checkSyntax(s.text), s.error) << s.text;
  }
}

TEST(JsonReader, RefusesNestingDeeperThanTenThousand) {
  // 10001 opening brackets exceed the limit by one level, while exactly 10000 still pass.
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(checkSyntax(deep), "exceeded max depth");
  const std::string fine = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(checkSyntax(fine), "");
}

TEST(JsonReader, SkipsHugelyNestedValuesWithoutRecursion) {
  std::string text = R"({"skip":)";
  // Each repetition adds two levels, so the depth stays under 10000. Skip must succeed and leave
  // the reader on the "keep" key.
  for (int i = 0; i < 4000; ++i) text += R"({"a":[)";  // 8,000 levels
  for (int i = 0; i < 4000; ++i) text += "]}";
  text += R"(,"keep":7})";
  JsonReader r(text);
  r.BeginObject();
  ASSERT_EQ(r.NextKey(), "skip");
  r.Skip();
  ASSERT_EQ(r.NextKey(), "keep") << (r.failed() ? r.error().message() : "");
  EXPECT_EQ(r.ReadNumber(), "7");
  // An empty optional after "keep" also closes the object, which lets Finish pass.
  EXPECT_FALSE(r.NextKey().has_value());
  r.Finish();
  EXPECT_FALSE(r.failed()) << r.error().message();
}

struct Text {
  std::string_view json;
  std::string_view value;
};

// Lone or reversed surrogate escapes each become one U+FFFD. Raw bytes that are not valid UTF-8
// are replaced one byte at a time, as the three-byte encoded surrogate giving three U+FFFD shows.
const Text kTexts[] = {
    {R"("plain")", "plain"},
    {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
    {R"("\u0041\u00e9\u4e2d")", "Aé中"},
    {R"("\u0000")", std::string_view("\0", 1)},
    {R"("\ud83d\ude00")", "\U0001F600"},
    {R"("\ud800")", "\uFFFD"},
    {R"("\ud800x")", "\uFFFDx"},
    {R"("\udc00\ud800")", "\uFFFD\uFFFD"},
    {R"("\ud800\u0041")", "\uFFFDA"},
    {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
    {"\"a\x80z\"", "a\uFFFDz"},
    {"\"\xED\xA0\x80\"", "\uFFFD\uFFFD\uFFFD"},
    {"\"香港\"", "香港"},
};

TEST(JsonReader, DecodesStringsReplacingWhatIsNotText) {
  for (const Text& t : kTexts) {
    JsonReader r(t.json);
    EXPECT_EQ(r.ReadString(), t.value) << t.json;
    r.Finish();
    EXPECT_FALSE(r.failed()) << t.json;
  }
}

TEST(JsonReader, TellsKindsApart) {
  JsonReader r(R"([null, true, 1, "s", [], {}])");
  r.BeginArray();
  const Kind expected[] = {Kind::kNull, Kind::kBool, Kind::kNumber, Kind::kString, Kind::kArray, Kind::kObject};
  for (Kind kind : expected) {
    ASSERT_TRUE(r.NextElement());
    // Peek reports the kind without consuming anything, so Skip is still needed to move past each
    // element.
    EXPECT_EQ(r.Peek(), kind);
    r.Skip();
  }
  EXPECT_FALSE(r.NextElement());
  r.Finish();
  EXPECT_FALSE(r.failed());
}

TEST(JsonReader, StopsEverythingAfterTheFirstError) {
  JsonReader r(R"([1, x, 3])");
  r.BeginArray();
  ASSERT_TRUE(r.NextElement());
  EXPECT_EQ(r.ReadNumber(), "1");
  ASSERT_TRUE(r.NextElement());
  // Once the 'x' is reached, every later call returns false or empty, and the recorded message is
  // the one for 'x'.
  EXPECT_EQ(r.Peek(), Kind::kInvalid);
  EXPECT_FALSE(r.NextElement());
  EXPECT_FALSE(r.NextKey().has_value());
  EXPECT_EQ(r.ReadString(), "");
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error().message(), "invalid character 'x' looking for beginning of value");
}

}  // namespace
}  // namespace talvex::store::detail
