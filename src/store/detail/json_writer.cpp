// The state file's JSON writer.
#include "store/detail/json_writer.hpp"

#include <charconv>

#include "contracts/text.hpp"

namespace talvex::store::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The ASCII bytes that appendAsciiEscape rewrites. Bytes from 0x80 up never reach this test,
// because appendJsonString decodes them as UTF-8 instead.
bool needsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

void appendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default:
      // Every other control character, and <, > and & so the file is safe to embed in HTML.
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
      return;
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (needsEscape(c)) {
        appendAsciiEscape(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    // A non-ASCII byte is decoded as one rune, so a valid multi-byte sequence is copied whole and
    // its bytes are never escaped one at a time.
    const contracts::DecodedRune r = contracts::DecodeRune(text.substr(i));
    // U+FFFD with size 1 marks a byte that did not decode. A real U+FFFD in the text takes three
    // bytes and falls through to the verbatim copy.
    if (r.rune == 0xFFFD && r.size == 1) {
      out.append("\\ufffd");  // a byte that is not valid UTF-8
    } else if (r.rune == 0x2028) {
      out.append("\\u2028");
    } else if (r.rune == 0x2029) {
      out.append("\\u2029");
    } else {
      out.append(text.substr(i, r.size));
    }
    i += r.size;
  }
  out.push_back('"');
}

void JsonWriter::newline(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

// Writes what goes before a key or value. After a key it writes nothing, since the value follows
// "key: " on that line, and at top level there is nothing to separate. Otherwise it writes a comma
// from the second item on, counts the item, and starts a new line indented by the depth. For
// example, the second member of a top-level object gets ",\n  ".
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) {
    return;
  }
  if (counts_.back() > 0) {
    out_.push_back(',');
  }
  ++counts_.back();
  newline(counts_.size());
}

// The bracket counts as one value of the enclosing container before a fresh count of 0 starts for
// its own contents.
void JsonWriter::open(char bracket) {
  beforeValue();
  out_.push_back(bracket);
  counts_.push_back(0);
}

// The count is popped first, so the closing bracket is indented at the parent's depth. A container
// that got nothing skips the newline and reads "[]" or "{}"; one member at top level gives "{\n
// \"a\": 1\n}".
void JsonWriter::close(char bracket) {
  const std::size_t written = counts_.back();
  counts_.pop_back();
  if (written > 0) {
    newline(counts_.size());
  }
  out_.push_back(bracket);
}

void JsonWriter::BeginObject() { open('{'); }
void JsonWriter::EndObject() { close('}'); }
void JsonWriter::BeginArray() { open('['); }
void JsonWriter::EndArray() { close(']'); }

// The key takes the separator and indentation a value would. afterKey_ then lets the next value
// follow on the same line without being counted a second time.
void JsonWriter::Key(std::string_view key) {
  beforeValue();
  appendJsonString(out_, key);
  out_.append(": ");
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
}

void JsonWriter::Int(std::int64_t value) {
  beforeValue();
  char buffer[24];
  // An int64 needs at most 20 characters ("-9223372036854775808"), so 24 bytes always suffice.
  // Only the bytes up to the returned end pointer are appended.
  out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void JsonWriter::Bool(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
}

void JsonWriter::Null() {
  beforeValue();
  out_.append("null");
}

}  // namespace talvex::store::detail
