// JsonReader: a pull reader of one JSON text, strict in its grammar (RFC 8259) and lenient in its
// strings in the way the state file has always been read: bytes that are not valid UTF-8 and
// \u escapes of lone UTF-16 surrogates read as U+FFFD instead of failing the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/error.hpp"

namespace talvex::store::detail {

// Used top to bottom as the text nests:
//   Peek() tells the next value's kind; one Read*, Skip, or Begin* call consumes it;
//   after BeginObject, NextKey() gives each member's key (with its ':' consumed) and nothing at the
//   closing brace; after BeginArray, NextElement() is true while another element follows.
//   Finish() checks that only white space follows the top-level value.
// The first syntax error sticks: from then on Peek is kInvalid, NextKey gives nothing,
// NextElement is false, the readers return empty values, and failed() is true. Syntax errors carry
// the messages the file's readers have always given ("unexpected end of JSON input",
// "invalid character 'x' looking for beginning of value", ...). The reader does not own the text.
class JsonReader {
 public:
  enum class Kind { kInvalid, kNull, kBool, kNumber, kString, kArray, kObject };

  explicit JsonReader(std::string_view text) : text_(text) {}

  Kind Peek();
  void ReadNull();
  bool ReadBool();
  // The number's literal text, checked against the JSON number grammar.
  std::string_view ReadNumber();
  std::string ReadString();
  void BeginObject();
  std::optional<std::string> NextKey();
  void BeginArray();
  bool NextElement();
  // Consumes one value of any kind, containers with everything in them.
  void Skip();
  void Finish();

  bool failed() const noexcept { return error_.has_value(); }
  // Valid only when failed().
  const contracts::Error& error() const { return *error_; }

 private:
  struct Frame {
    bool object;
    bool first;  // no member or element read yet
  };

  bool atEnd() const noexcept { return pos_ >= text_.size(); }
  char current() const noexcept { return text_[pos_]; }
  void skipSpace() noexcept;
  void fail(std::string message);
  void failUnexpected(std::string_view context);  // end of input, or an invalid character
  void expectLiteral(std::string_view literal);
  std::string readStringLiteral();
  void readEscape(std::string& out);
  int readHex4();
  void readDigits() noexcept;
  void push(bool object);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::optional<contracts::Error> error_;
};

}  // namespace talvex::store::detail
