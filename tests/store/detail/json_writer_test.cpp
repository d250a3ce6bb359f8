#include "store/detail/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvex::store::detail {
namespace {

// appendJsonString appends to its argument, so starting from an empty string leaves just the
// quoted text.
std::string quoted(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

struct Escape {
  std::string_view name;
  std::string_view text;
  std::string_view json;
};

const Escape kEscapes[] = {
    {"plain ASCII", "abc 123", R"("abc 123")"},
    {"HTML characters", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
    {"backslash", R"(C:\dir)", R"("C:\\dir")"},
    {"short control escapes", "a\nb\rc\td", R"("a\nb\rc\td")"},
    {"other controls as \\u00XX in lower-case hex", std::string_view("\x01\x08\x0c\x1f\0", 5),
     R"("\u0001\u0008\u000c\u001f\u0000")"},
    {"DEL stays", "\x7f", "\"\x7f\""},
    {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
    {"other non-ASCII as UTF-8", "香港 é 😀", "\"香港 é 😀\""},
    {"a real U+FFFD stays as UTF-8", "\uFFFD", "\"\uFFFD\""},
    {"a stray continuation byte", "a\x80z", R"("a\ufffdz")"},
    {"a truncated sequence", "a\xE9\xA6", R"("a\ufffd\ufffd")"},
    {"an encoded surrogate, byte by byte", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
    {"an overlong encoding", "\xC0\xAF", R"("\ufffd\ufffd")"},
};

TEST(AppendJsonString, EscapesAsTheStateFileAlwaysHas) {
  for (const Escape& e : kEscapes) {
    EXPECT_EQ(quoted(e.text), e.json) << e.name;
  }
}

TEST(JsonWriter, IndentsByTwoSpacesWithOneMemberPerLine) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.Int(-5);
  w.Key("list");
  w.BeginArray();
  w.String("x");
  w.BeginObject();
  w.Key("ok");
  w.Bool(true);
  w.EndObject();
  w.Null();
  w.EndArray();
  w.Key("last");
  w.Bool(false);
  w.EndObject();
  // Every element but the last in a container is followed by a comma, and each closing bracket
  // returns to its parent's indentation.
  EXPECT_EQ(w.Take(), R"({
  "a": -5,
  "list": [
    "x",
    {
      "ok": true
    },
    null
  ],
  "last": false
})");
}

TEST(JsonWriter, WritesEmptyContainersOnOneLine) {
  JsonWriter w;
  w.BeginObject();
  w.Key("array");
  w.BeginArray();
  w.EndArray();
  w.Key("object");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(w.Take(), "{\n  \"array\": [],\n  \"object\": {}\n}");
}

TEST(JsonWriter, EscapesKeysLikeValues) {
  JsonWriter w;
  w.BeginObject();
  w.Key("<vm>");
  w.Int(1);
  w.EndObject();
  EXPECT_EQ(w.Take(), "{\n  \"\\u003cvm\\u003e\": 1\n}");
}

TEST(JsonWriter, WritesTheExtremeIntegers) {
  JsonWriter w;
  w.BeginArray();
  w.Int(INT64_MIN);
  w.Int(INT64_MAX);
  w.Int(0);
  w.EndArray();
  // INT64_MIN must print its full magnitude, which cannot be obtained by negating it as a signed
  // 64-bit value.
  EXPECT_EQ(w.Take(), "[\n  -9223372036854775808,\n  9223372036854775807,\n  0\n]");
}

}  // namespace
}  // namespace talvex::store::detail
