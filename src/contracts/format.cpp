// The message formatter: Go fmt verbs over a borrowed list of arguments, never failing.
#include "contracts/format.hpp"

#include <cstddef>

#include "contracts/detail/format_number.hpp"
#include "contracts/detail/format_directive.hpp"
#include "contracts/detail/quote.hpp"
#include "contracts/text.hpp"

namespace talvex::contracts {

namespace {

using detail::FormatDirective;

// Widths and precisions beyond this are a broken format rather than a wish for megabytes of blanks.
constexpr int kMaxWidth = 1'000'000;

// These names appear in the "%!d(string=abc)" markers and in the EXTRA list; "?" is reached only
// by a kind value outside the enum.
std::string_view typeName(FormatArg::Kind kind) {
  switch (kind) {
    case FormatArg::Kind::kSigned: return "int";
    case FormatArg::Kind::kUnsigned: return "uint";
    case FormatArg::Kind::kFloat: return "float";
    case FormatArg::Kind::kBool: return "bool";
    case FormatArg::Kind::kText: return "string";
    case FormatArg::Kind::kError: return "error";
    case FormatArg::Kind::kDuration: return "duration";
  }
  return "?";
}

// Here the precision counts code points, not bytes, so a multi-byte character is never cut in
// half: "héllo" with %.2s keeps "hé", which is 3 bytes. A precision above the rune count keeps the
// whole text.
std::string_view truncateRunes(std::string_view text, const FormatDirective& spec) {
  if (!spec.hasPrecision) return text;
  std::size_t at = 0;
  for (int n = 0; n < spec.precision && at < text.size(); ++n) at += DecodeRune(text.substr(at)).size;
  return text.substr(0, at);
}

// Unlike the text verbs, the precision here counts bytes. Each byte becomes two digits. With '#'
// the prefix goes before the first byte only, or before every byte when ' ' is also set. ' ' also
// separates bytes. "ab" with "% #x" gives "0x61 0x62", and the width pads the whole result.
void appendHexText(std::string& out, std::string_view text, bool upper, const FormatDirective& spec) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  std::string_view digits = upper ? kUpper : kLower;
  if (spec.hasPrecision && static_cast<std::size_t>(spec.precision) < text.size()) {
    text = text.substr(0, static_cast<std::size_t>(spec.precision));  // the precision counts bytes here
  }
  std::string body;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (spec.sharp && (i == 0 || spec.space)) body.append(upper ? "0X" : "0x");
    body.push_back(digits[static_cast<unsigned char>(text[i]) >> 4]);
    body.push_back(digits[static_cast<unsigned char>(text[i]) & 0xF]);
    if (spec.space && i + 1 < text.size()) body.push_back(' ');
  }
  detail::appendPadded(out, body, spec);
}

// Text verbs: v and s as it is, q quoted, x and X as hex bytes.
bool appendText(std::string& out, std::string_view text, char32_t verb, const FormatDirective& spec) {
  switch (verb) {
    case 'v':
    case 's':
      detail::appendPadded(out, truncateRunes(text, spec), spec);
      return true;
    case 'q': {
      std::string_view shown = truncateRunes(text, spec);
      std::string quoted;
      // With '#' the text goes between backquotes only when canBackquote accepts it; otherwise it
      // gets double quotes, and '+' makes the escaping ASCII-only.
      if (spec.sharp && detail::canBackquote(shown)) {
        quoted.append("`").append(shown).append("`");
      } else {
        detail::appendQuoted(quoted, shown, '"', spec.plus);
      }
      detail::appendPadded(out, quoted, spec);
      return true;
    }
    case 'x':
    case 'X':
      appendHexText(out, text, verb == 'X', spec);
      return true;
    default:
      return false;
  }
}

// For c and q the integer is a code point; a negative value or one above U+10FFFF becomes U+FFFD.
// 65 with %q gives "'A'".
bool appendIntegerArg(std::string& out, std::uint64_t magnitude, bool negative, char32_t verb, const FormatDirective& spec) {
  if (verb == 'c' || verb == 'q') {
    char32_t rune = (negative || magnitude > 0x10FFFF) ? 0xFFFD : static_cast<char32_t>(magnitude);
    std::string body;
    if (verb == 'c') {
      AppendRune(body, rune);
    } else {
      detail::appendQuotedRune(body, rune, spec.plus);
    }
    detail::appendPadded(out, body, spec);
    return true;
  }
  // Messages print numbers with %s as readily as with %d.
  return detail::appendInteger(out, magnitude, negative, verb == 's' ? 'd' : verb, spec);
}

// Negating in unsigned arithmetic handles INT64_MIN, whose magnitude 9223372036854775808 does not
// fit an int64.
std::uint64_t magnitudeOf(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Returns false when the verb does not suit the argument's kind, so the caller prints a badVerb
// marker. A duration with %d prints its nanosecond count, so 1500ms gives 1500000000. Any other
// verb formats the FormatDuration text ("1.5s") through the text verbs.
bool appendArg(std::string& out, const FormatArg& arg, char32_t verb, const FormatDirective& spec) {
  switch (arg.kind()) {
    case FormatArg::Kind::kSigned:
      return appendIntegerArg(out, magnitudeOf(arg.AsSigned()), arg.AsSigned() < 0, verb, spec);
    case FormatArg::Kind::kUnsigned:
      return appendIntegerArg(out, arg.AsUnsigned(), false, verb, spec);
    case FormatArg::Kind::kFloat:
      return detail::appendFloat(out, arg.AsFloat(), verb == 's' ? 'v' : verb, spec);
    case FormatArg::Kind::kBool:
      if (verb != 't' && verb != 'v' && verb != 's') return false;
      detail::appendPadded(out, arg.AsBool() ? "true" : "false", spec);
      return true;
    case FormatArg::Kind::kText:
      return appendText(out, arg.AsText(), verb, spec);
    case FormatArg::Kind::kError:
      return appendText(out, arg.AsError().message(), verb == 'w' ? 'v' : verb, spec);
    case FormatArg::Kind::kDuration: {
      std::int64_t nanos = arg.AsDurationNanos();
      if (verb == 'd') return appendIntegerArg(out, magnitudeOf(nanos), nanos < 0, verb, spec);
      return appendText(out, FormatDuration(std::chrono::nanoseconds(nanos)), verb, spec);
    }
  }
  return false;
}

// The result is ignored: both callers only want the argument's plain form.
void appendPlain(std::string& out, const FormatArg& arg, const FormatDirective& spec) { appendArg(out, arg, 'v', spec); }

// Walks one format, consuming arguments in order. Remembers the first error that %w consumed.
class Printer {
 public:
  // Both the format and the arguments are borrowed. wrapped() points into one argument's Error, so
  // the arguments must outlive every use of that pointer.
  Printer(std::string_view format, std::span<const FormatArg> args) : format_(format), args_(args) {}

  // run moves out_ away, so each Printer is run once.
  std::string run() {
    while (pos_ < format_.size()) {
      std::size_t percent = format_.find('%', pos_);
      if (percent == std::string_view::npos) {
        out_.append(format_.substr(pos_));
        break;
      }
      out_.append(format_.substr(pos_, percent - pos_));
      pos_ = percent + 1;
      directive();
    }
    appendExtra();
    return std::move(out_);
  }

  const Error* wrapped() const { return wrapped_; }

 private:
  struct Number {
    bool present = false;
    bool tooLarge = false;
    int value = 0;
  };

  // Flags may repeat and come in any order; pos_ is left on the first character that is not a
  // flag. In "%-05d" the '-' cancels the '0'.
  FormatDirective readFlags() {
    FormatDirective spec;
    for (; pos_ < format_.size(); ++pos_) {
      switch (format_[pos_]) {
        case '#': spec.sharp = true; continue;
        case '0': spec.zero = true; continue;
        case '+': spec.plus = true; continue;
        case '-': spec.minus = true; continue;
        case ' ': spec.space = true; continue;
        default: break;
      }
      break;
    }
    if (spec.minus) spec.zero = false;  // zeros only ever go on the left
    return spec;
  }

  // The loop stops as soon as the value passes kMaxWidth, so `int` never overflows: "1000001" is
  // too large after its seventh digit.
  Number readNumber() {
    Number n;
    while (pos_ < format_.size() && IsASCIIDigit(format_[pos_])) {
      n.present = true;
      n.value = n.value * 10 + (format_[pos_] - '0');
      ++pos_;
      if (n.value > kMaxWidth) {
        n.tooLarge = true;
        return n;
      }
    }
    return n;
  }

  // Everything after one '%': flags, width, precision and the verb with its argument.
  void directive() {
    FormatDirective spec = readFlags();
    Number width = readNumber();
    if (width.tooLarge) return noVerb();
    spec.hasWidth = width.present;
    spec.width = width.value;
    if (pos_ + 1 < format_.size() && format_[pos_] == '.') {
      ++pos_;
      Number precision = readNumber();
      if (precision.tooLarge) return noVerb();
      spec.hasPrecision = true;  // a bare '.' means precision 0
      spec.precision = precision.value;
    }
    if (pos_ >= format_.size()) return noVerb();
    DecodedRune verb = DecodeRune(format_.substr(pos_));
    pos_ += verb.size;
    // "%%" consumes no argument; any flags or width given before it are ignored.
    if (verb.rune == '%') {
      out_.push_back('%');
      return;
    }
    // A missing argument leaves next_ where it is and prints "%!d(MISSING)".
    if (next_ >= args_.size()) return marker(verb.rune, "MISSING");
    const FormatArg& arg = args_[next_++];
    // Only the first error consumed by %w is kept. A %w on a text argument falls through to
    // appendText, which refuses 'w', so it prints "%!w(string=x)".
    if (verb.rune == 'w' && arg.kind() == FormatArg::Kind::kError && wrapped_ == nullptr) {
      wrapped_ = &arg.AsError();
    }
    if (!appendArg(out_, arg, verb.rune, spec)) badVerb(arg, verb.rune, spec);
  }

  // The rest of the format is dropped; unused arguments are then reported by appendExtra.
  void noVerb() {
    out_.append("%!(NOVERB)");
    pos_ = format_.size();
  }

  void marker(char32_t verb, std::string_view what) {
    out_.append("%!");
    AppendRune(out_, verb);
    out_.append("(").append(what).append(")");
  }

  // "%!d(string=abc)": the verb, the argument's type and its plain form under the same flags.
  void badVerb(const FormatArg& arg, char32_t verb, const FormatDirective& spec) {
    out_.append("%!");
    AppendRune(out_, verb);
    out_.append("(").append(typeName(arg.kind())).append("=");
    appendPlain(out_, arg, spec);
    out_.push_back(')');
  }

  // Arguments left after the format ends are listed by type and plain form under default flags,
  // each separated by ", ", inside one "%!(EXTRA ...)" marker.
  void appendExtra() {
    if (next_ >= args_.size()) return;
    out_.append("%!(EXTRA ");
    for (std::size_t i = next_; i < args_.size(); ++i) {
      if (i > next_) out_.append(", ");
      out_.append(typeName(args_[i].kind())).append("=");
      appendPlain(out_, args_[i], FormatDirective{});
    }
    out_.push_back(')');
  }

  std::string_view format_;
  std::span<const FormatArg> args_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
  // Points into the borrowed arguments, so it is valid only as long as they are.
  const Error* wrapped_ = nullptr;
  std::string out_;
};

// `value` / 10^digits with the fraction's trailing zeros (and a bare point) left out: "1.5", "300".
std::string decimalWithFraction(std::uint64_t value, int digits) {
  // `digits` must stay at or below 19 or `scale` overflows uint64.
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = std::to_string(value / scale);
  std::string fraction = std::to_string(value % scale);
  // The remainder is left-padded to `digits` places: 1050 with 3 digits gives "050", then "05", so
  // the result is "1.05".
  fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out.append(".").append(fraction);
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  return Printer(format, args).run();
}

// The wrapped Error is copied in as the cause, so the returned error no longer depends on the
// borrowed arguments.
Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args) {
  Printer printer(format, args);
  std::string message = printer.run();
  if (printer.wrapped() == nullptr) return Error(std::move(message));
  return Error(std::move(message), *printer.wrapped());
}

// For 90.5 s, u is 90500000000. That gives 90 whole seconds, 0 hours and 1 minute. The seconds
// part, u % 60000000000 = 30500000000, prints as "30.5", so the result is "1m30.5s".
std::string FormatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t nanos = duration.count();
  if (nanos == 0) return "0s";
  std::string out = nanos < 0 ? "-" : "";
  const std::uint64_t u = magnitudeOf(nanos);
  // Under a second the unit shrinks so that the number stays readable: 1.2ms, 15µs, 800ns.
  if (u < 1'000) return out + std::to_string(u) + "ns";
  if (u < 1'000'000) return out + decimalWithFraction(u, 3) + "µs";
  if (u < 1'000'000'000) return out + decimalWithFraction(u, 6) + "ms";
  const std::uint64_t wholeSeconds = u / 1'000'000'000;
  const std::uint64_t hours = wholeSeconds / 3600;
  const std::uint64_t minutes = wholeSeconds / 60 % 60;
  // Hours are the largest unit: days differ in length.
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are written even when zero once hours are present: 3600 s gives "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + decimalWithFraction(u % 60'000'000'000, 9) + "s";
}

std::string Quote(std::string_view text) {
  std::string out;
  detail::appendQuoted(out, text, '"', false);
  return out;
}

}  // namespace talvex::contracts
