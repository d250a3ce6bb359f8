// The pull reader of the state file's JSON.
#include "store/detail/json_reader.hpp"

#include "contracts/format.hpp"
#include "contracts/text.hpp"

namespace talvex::store::detail {

namespace {

// Deeper nesting than any state file has is refused rather than followed.
constexpr std::size_t kMaxDepth = 10000;
// The replacement character appended for lone surrogates and for bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Only the four blanks JSON allows; other control characters are errors.
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// -1 marks a character that is not a hex digit.
int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHighSurrogate(int unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character as error messages show it: 'x', '\n', '\x01'.
std::string quoteChar(char c) {
  // The unsigned value is needed for the range test, since char may be signed.
  const auto b = static_cast<unsigned char>(c);
  switch (c) {
    case '\n': return R"('\n')";
    case '\r': return R"('\r')";
    case '\t': return R"('\t')";
    case '\'': return R"('\'')";
    default: break;
  }
  // Control and non-ASCII bytes appear as hex: 0x01 shows as '\x01', 0xC3 as '\xc3'.
  if (b < 0x20 || b >= 0x7F) {
    return contracts::Format("'\\x%02x'", static_cast<unsigned>(b));
  }
  return std::string{'\'', c, '\''};
}

}  // namespace

// Stops at the end or at the first byte that is not a JSON blank.
void JsonReader::skipSpace() noexcept {
  while (!atEnd() && isSpace(current())) {
    ++pos_;
  }
}

// Only the first error is kept. Moving to the end and clearing the stack makes every later call
// see failed() or the end and return at once, so callers may check once at the end.
void JsonReader::fail(std::string message) {
  if (!error_) {
    error_.emplace(std::move(message));
  }
  pos_ = text_.size();
  stack_.clear();
}

// At the end the message is the end-of-input one, whatever the context.
void JsonReader::failUnexpected(std::string_view context) {
  if (atEnd()) {
    fail("unexpected end of JSON input");
    return;
  }
  fail(contracts::Format("invalid character %s %s", quoteChar(current()), context));
}

// Classifies from the first character only and consumes nothing; an 'n' gives kNull even for
// "nope", and the mismatch surfaces in ReadNull.
JsonReader::Kind JsonReader::Peek() {
  if (failed()) return Kind::kInvalid;
  skipSpace();
  if (atEnd()) {
    failUnexpected("");
    return Kind::kInvalid;
  }
  const char c = current();
  switch (c) {
    case 'n': return Kind::kNull;
    case 't':
    case 'f': return Kind::kBool;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    default: break;
  }
  if (c == '-' || isDigit(c)) return Kind::kNumber;
  failUnexpected("looking for beginning of value");
  return Kind::kInvalid;
}

// Advances one character per match; "nul" at the end fails as unexpected end, "nulx" names 'x' and
// the expected 'l'.
void JsonReader::expectLiteral(std::string_view literal) {
  for (std::size_t i = 0; i < literal.size(); ++i, ++pos_) {
    if (atEnd() || current() != literal[i]) {
      failUnexpected(contracts::Format("in literal %s (expecting '%c')", literal, literal[i]));
      return;
    }
  }
}

void JsonReader::ReadNull() {
  if (Peek() != Kind::kNull) return;
  expectLiteral("null");
}

// Gives false on any failure as well as for false.
bool JsonReader::ReadBool() {
  if (Peek() != Kind::kBool) return false;
  const bool value = current() == 't';
  expectLiteral(value ? "true" : "false");
  return value && !failed();
}

void JsonReader::readDigits() noexcept {
  while (!atEnd() && isDigit(current())) {
    ++pos_;
  }
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
std::string_view JsonReader::ReadNumber() {
  // Returns the number's text as a view into the input, without converting it; "-0.5e+3" is
  // accepted whole.
  if (Peek() != Kind::kNumber) return {};
  const std::size_t start = pos_;
  if (current() == '-') {
    ++pos_;
  }
  if (atEnd() || !isDigit(current())) {
    failUnexpected("in numeric literal");
    return {};
  }
  // A leading zero stands alone: for "01" this returns "0" and leaves '1' for the next call.
  if (current() == '0') {
    ++pos_;
  } else {
    readDigits();
  }
  if (!atEnd() && current() == '.') {
    ++pos_;
    if (atEnd() || !isDigit(current())) {
      failUnexpected("after decimal point in numeric literal");
      return {};
    }
    readDigits();
  }
  if (!atEnd() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    if (!atEnd() && (current() == '+' || current() == '-')) {
      ++pos_;
    }
    if (atEnd() || !isDigit(current())) {
      failUnexpected("in exponent of numeric literal");
      return {};
    }
    readDigits();
  }
  // Valid only while the text given to the reader is.
  return text_.substr(start, pos_ - start);
}

std::string JsonReader::ReadString() {
  if (Peek() != Kind::kString) return {};
  return readStringLiteral();
}

// Consumes four hex digits: "00e9" gives 233; any other character fails and returns -1.
int JsonReader::readHex4() {
  int unit = 0;
  for (int i = 0; i < 4; ++i, ++pos_) {
    const int digit = atEnd() ? -1 : hexValue(current());
    if (digit < 0) {
      failUnexpected("in \\u hexadecimal character escape");
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

// At the character after the backslash.
void JsonReader::readEscape(std::string& out) {
  if (atEnd()) {
    failUnexpected("");
    return;
  }
  const char c = current();
  ++pos_;
  switch (c) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default:
      --pos_;
      failUnexpected("in string escape code");
      return;
  }
  // Below, a high surrogate followed by a low one joins into one code point.
  const int unit = readHex4();
  if (unit < 0) return;
  if (isHighSurrogate(unit) && text_.substr(pos_, 2) == "\\u") {
    const std::size_t afterHigh = pos_;
    pos_ += 2;
    const int low = readHex4();
    if (low < 0) return;
    if (isLowSurrogate(low)) {
      contracts::AppendRune(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      return;
    }
    // The high surrogate gets a replacement below, and the loop in readStringLiteral re-reads the
    // second escape.
    pos_ = afterHigh;  // the second escape stands on its own
  }
  // A surrogate without its partner becomes one replacement character.
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
    out.append(kReplacement);
    return;
  }
  contracts::AppendRune(out, static_cast<char32_t>(unit));
}

// At the opening quote.
std::string JsonReader::readStringLiteral() {
  ++pos_;
  std::string out;
  for (;;) {
    // Plain printable ASCII is copied in runs; quotes, backslashes, control bytes and non-ASCII
    // stop the run.
    const std::size_t start = pos_;
    while (!atEnd()) {
      const auto b = static_cast<unsigned char>(current());
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
    if (atEnd()) {
      failUnexpected("");
      return {};
    }
    const auto b = static_cast<unsigned char>(current());
    if (b == '"') {
      ++pos_;
      return out;
    }
    if (b == '\\') {
      ++pos_;
      readEscape(out);
      if (failed()) return {};
      continue;
    }
    if (b < 0x20) {
      failUnexpected("in string literal");
      return {};
    }
    // A valid multi-byte sequence is copied unchanged. A bad byte decodes as U+FFFD of size 1 and
    // is replaced; a real U+FFFD in the text is three bytes long and is copied.
    const contracts::DecodedRune r = contracts::DecodeRune(text_.substr(pos_));
    if (r.rune == 0xFFFD && r.size == 1) {
      out.append(kReplacement);  // not UTF-8: one replacement per byte
    } else {
      out.append(text_.substr(pos_, r.size));
    }
    pos_ += r.size;
  }
}

// Consumes the opening bracket and starts a frame whose next member is its first; at kMaxDepth it
// fails instead.
void JsonReader::push(bool object) {
  if (stack_.size() >= kMaxDepth) {
    fail("exceeded max depth");
    return;
  }
  ++pos_;
  stack_.push_back({object, true});
}

void JsonReader::BeginObject() {
  if (Peek() != Kind::kObject) return;
  push(true);
}

void JsonReader::BeginArray() {
  if (Peek() != Kind::kArray) return;
  push(false);
}

// Returns the key with the position after the colon; the caller must read or Skip the value before
// calling again. A closing brace pops the frame and returns nothing, so "{"a":1,}" fails at the
// '}' as not a key string.
std::optional<std::string> JsonReader::NextKey() {
  if (failed() || stack_.empty()) return std::nullopt;
  Frame& frame = stack_.back();
  skipSpace();
  if (!atEnd() && current() == '}') {
    ++pos_;
    stack_.pop_back();
    return std::nullopt;
  }
  // Every member after the first must be preceded by a comma.
  if (!frame.first) {
    if (atEnd() || current() != ',') {
      failUnexpected("after object key:value pair");
      return std::nullopt;
    }
    ++pos_;
    skipSpace();
  }
  frame.first = false;
  if (atEnd() || current() != '"') {
    failUnexpected("looking for beginning of object key string");
    return std::nullopt;
  }
  std::string key = readStringLiteral();
  skipSpace();
  if (failed() || atEnd() || current() != ':') {
    failUnexpected("after object key");
    return std::nullopt;
  }
  ++pos_;
  return key;
}

// True when positioned at an element the caller must read next; false when the array closed or the
// reader failed.
bool JsonReader::NextElement() {
  if (failed() || stack_.empty()) return false;
  Frame& frame = stack_.back();
  skipSpace();
  if (!atEnd() && current() == ']') {
    ++pos_;
    stack_.pop_back();
    return false;
  }
  if (!frame.first) {
    if (atEnd() || current() != ',') {
      failUnexpected("after array element");
      return false;
    }
    ++pos_;
  }
  frame.first = false;
  return true;
}

// Iterative, so that deep nesting in a member nobody reads cannot exhaust the stack.
void JsonReader::Skip() {
  // Stops once the stack is back at this depth, so the value and everything it opened are
  // consumed.
  const std::size_t base = stack_.size();
  do {
    switch (Peek()) {
      case Kind::kNull: ReadNull(); break;
      case Kind::kBool: ReadBool(); break;
      case Kind::kNumber: ReadNumber(); break;
      case Kind::kString: readStringLiteral(); break;
      case Kind::kArray: BeginArray(); break;
      case Kind::kObject: BeginObject(); break;
      case Kind::kInvalid: return;
    }
    // On to the next value inside the containers opened here, closing those that end.
    while (stack_.size() > base && !failed()) {
      // A pending value breaks out to read it; a closing bracket pops a frame and the loop tries
      // the enclosing container.
      const bool more = stack_.back().object ? NextKey().has_value() : NextElement();
      if (more) break;
    }
  } while (stack_.size() > base && !failed());
}

// Only blanks may follow the top-level value.
void JsonReader::Finish() {
  if (failed()) return;
  skipSpace();
  if (!atEnd()) {
    failUnexpected("after top-level value");
  }
}

}  // namespace talvex::store::detail
