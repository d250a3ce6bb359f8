// JsonWriter: writes the state file's JSON byte for byte as the file has always been written, which
// a general JSON library cannot be told to do: two-space indentation with one member or element per
// line, "[]" and "{}" for empty containers, and <, >, &, U+2028 and U+2029 escaped as \u003c, \u003e,
// \u0026, \u2028 and \u2029.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::store::detail {

// Calls must form one well-nested value: inside an object every value is preceded by Key. The
// writer does not check this; the encoder that drives it is its only user.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view text);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();

  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  // The text written so far; the writer is empty afterwards.
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newline(std::size_t depth);

  std::string out_;
  std::vector<std::size_t> counts_;  // members or elements written, per open container
  bool afterKey_ = false;
};

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped (\n, \r, \t,
// else \u00XX), the five characters above as \u escapes, invalid UTF-8 as \ufffd per bad byte.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace talvex::store::detail
