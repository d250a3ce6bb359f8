// A small layout-driven reader for numeric dates and times.
#include "contracts/detail/layout_parser.hpp"

#include <chrono>
#include <optional>

#include "contracts/format.hpp"

namespace talvex::contracts::detail {

namespace {

constexpr char kHexDigit[] = "0123456789abcdef";

std::string quoteTimeText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < ' ') {
      out.append("\\x");
      out.push_back(kHexDigit[byte >> 4]);
      out.push_back(kHexDigit[byte & 0xF]);
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool isDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// How one chunk went: read, not matching its layout text, or a field outside its range.
struct ChunkOutcome {
  bool matched = true;
  std::string_view rangeField;  // non-empty: "month", "hour", ... is out of range
};

constexpr ChunkOutcome kMismatch{false, {}};

ChunkOutcome rangeFailure(std::string_view field) { return {true, field}; }

// Walks the value chunk by chunk, keeping what is left of it and the fields read so far.
class LayoutReader {
 public:
  explicit LayoutReader(std::string_view value) : rest_(value) {}

  std::string_view rest() const { return rest_; }
  const LayoutFields& fields() const { return fields_; }

  ChunkOutcome read(const LayoutChunk& chunk) {
    switch (chunk.element) {
      case LayoutElement::kLiteral: return readLiteral(chunk.text);
      case LayoutElement::kYear: return readYear();
      case LayoutElement::kMonth: return readMonth();
      // Any two digits here; whether the day exists is known only once the month and year are read.
      case LayoutElement::kDay: return readNumber(true, 100, "day", fields_.day);
      case LayoutElement::kHour: return readNumber(false, 24, "hour", fields_.hour);
      case LayoutElement::kMinute: return readNumber(true, 60, "minute", fields_.minute);
      case LayoutElement::kSecond: return readSecond();
      case LayoutElement::kZone: return readZone();
    }
    return kMismatch;
  }

 private:
  // One or two leading digits of `text` (exactly two when `fixed`), removed from it.
  static std::optional<int> takeNumber(std::string_view& text, bool fixed) {
    if (!isDigitAt(text, 0)) return std::nullopt;
    if (!isDigitAt(text, 1)) {
      if (fixed) return std::nullopt;
      int n = text[0] - '0';
      text.remove_prefix(1);
      return n;
    }
    int n = (text[0] - '0') * 10 + (text[1] - '0');
    text.remove_prefix(2);
    return n;
  }

  ChunkOutcome readLiteral(std::string_view literal) {
    for (char c : literal) {
      if (rest_.empty() || rest_[0] != c) return kMismatch;
      rest_.remove_prefix(1);
    }
    return {};
  }

  ChunkOutcome readYear() {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!isDigitAt(rest_, i)) return kMismatch;
    }
    fields_.year = (rest_[0] - '0') * 1000 + (rest_[1] - '0') * 100 + (rest_[2] - '0') * 10 + (rest_[3] - '0');
    rest_.remove_prefix(4);
    return {};
  }

  ChunkOutcome readNumber(bool fixed, int limit, std::string_view name, int& field) {
    std::optional<int> n = takeNumber(rest_, fixed);
    if (!n) return kMismatch;
    field = *n;
    if (*n >= limit) return rangeFailure(name);
    return {};
  }

  ChunkOutcome readMonth() {
    ChunkOutcome outcome = readNumber(true, 13, "month", fields_.month);
    if (outcome.matched && fields_.month == 0) return rangeFailure("month");
    return outcome;
  }

  // The seconds, then any fraction after '.' or ','; digits beyond nanoseconds are read and dropped.
  ChunkOutcome readSecond() {
    ChunkOutcome outcome = readNumber(true, 60, "second", fields_.second);
    if (!outcome.matched || !outcome.rangeField.empty()) return outcome;
    if (rest_.size() < 2 || (rest_[0] != '.' && rest_[0] != ',') || !isDigitAt(rest_, 1)) return outcome;
    std::size_t end = 1;
    while (isDigitAt(rest_, end)) ++end;
    int nanos = 0;
    for (std::size_t i = 1; i < 10; ++i) nanos = nanos * 10 + (i < end ? rest_[i] - '0' : 0);
    fields_.nanos = nanos;
    rest_.remove_prefix(end);
    return outcome;
  }

  ChunkOutcome readZone() {
    if (!rest_.empty() && (rest_[0] == 'Z' || rest_[0] == 'z')) {
      rest_.remove_prefix(1);
      fields_.utcOffsetSeconds = 0;
      return {};
    }
    if (rest_.size() < 6 || rest_[3] != ':') return kMismatch;
    std::string_view hours = rest_.substr(1, 2);
    std::string_view minutes = rest_.substr(4, 2);
    char sign = rest_[0];
    rest_.remove_prefix(6);
    std::optional<int> hh = takeNumber(hours, true);
    std::optional<int> mm = takeNumber(minutes, true);
    if (!hh || !mm || (sign != '+' && sign != '-')) return kMismatch;
    // Offsets of 24 hours or 60 minutes are written by some producers, so only larger ones fail.
    if (*hh > 24) return rangeFailure("time zone offset hour");
    if (*mm > 60) return rangeFailure("time zone offset minute");
    int offset = (*hh * 60 + *mm) * 60;
    fields_.utcOffsetSeconds = sign == '-' ? -offset : offset;
    return {};
  }

  std::string_view rest_;
  LayoutFields fields_;
};

bool dayExists(const LayoutFields& fields) {
  using namespace std::chrono;
  if (fields.day < 1) return false;
  year_month_day date{year{fields.year}, month{static_cast<unsigned>(fields.month)},
                      day{static_cast<unsigned>(fields.day)}};
  return date.ok();
}

}  // namespace

std::string parseFailurePrefix(std::string_view value) { return "parsing time " + quoteTimeText(value); }

Result<LayoutFields> parseLayout(std::string_view value, std::string_view layoutText,
                                 std::span<const LayoutChunk> layout) {
  LayoutReader reader(value);
  for (const LayoutChunk& chunk : layout) {
    const std::string_view before = reader.rest();
    ChunkOutcome outcome = reader.read(chunk);
    if (!outcome.rangeField.empty()) {
      return Error(Format("%s: %s out of range", parseFailurePrefix(value), outcome.rangeField));
    }
    if (!outcome.matched) {
      // A literal names the rest of the value where it failed; a field names the rest from its start.
      std::string_view rest = chunk.element == LayoutElement::kLiteral ? reader.rest() : before;
      return Error(Format("%s as %s: cannot parse %s as %s", parseFailurePrefix(value), quoteTimeText(layoutText),
                          quoteTimeText(rest), quoteTimeText(chunk.text)));
    }
  }
  if (!reader.rest().empty()) {
    return Error(Format("%s: extra text: %s", parseFailurePrefix(value), quoteTimeText(reader.rest())));
  }
  if (!dayExists(reader.fields())) return Error(Format("%s: day out of range", parseFailurePrefix(value)));
  return reader.fields();
}

}  // namespace talvex::contracts::detail
