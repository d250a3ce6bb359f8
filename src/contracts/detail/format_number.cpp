// Number rendering for the formatter: Go's fmt rules for signs, prefixes, precision and zero padding.
#include "contracts/detail/format_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace talvex::contracts::detail {

namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdef";
constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

int integerBase(char32_t verb) {
  switch (verb) {
    case 'd': case 'v': return 10;
    case 'b': return 2;
    case 'o': case 'O': return 8;
    case 'x': case 'X': return 16;
    default: return 0;
  }
}

// Zeros asked for by a precision ("%.3d") or by the zero flag with a width ("%03d"). With both,
// the precision wins and the width is padded with blanks.
int minimumDigits(bool negative, const FormatDirective& spec) {
  if (spec.hasPrecision) return spec.precision;
  if (!spec.zero || !spec.hasWidth) return 0;
  int digits = spec.width;
  if (negative || spec.plus || spec.space) --digits;  // room for the sign
  return digits;
}

// The number with its sign and prefix, built from the right.
std::string reversedInteger(std::uint64_t magnitude, bool negative, char32_t verb, const FormatDirective& spec) {
  const unsigned base = static_cast<unsigned>(integerBase(verb));
  std::string_view digits = verb == 'X' ? kUpperDigits : kLowerDigits;
  std::string text;
  do {
    text.push_back(digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  const std::size_t wanted = static_cast<std::size_t>(std::max(minimumDigits(negative, spec), 0));
  if (text.size() < wanted) text.append(wanted - text.size(), '0');
  if (spec.sharp) {
    if (base == 2) text.append("b0");
    if (base == 8 && text.back() != '0') text.push_back('0');
    if (base == 16) text.append(verb == 'X' ? "X0" : "x0");
  }
  if (verb == 'O') text.append("o0");
  if (negative) {
    text.push_back('-');
  } else if (spec.plus) {
    text.push_back('+');
  } else if (spec.space) {
    text.push_back(' ');
  }
  return text;
}

// Shortest text that reads back as `value`, in %e form when the exponent is below -4 or at least 6.
std::string shortestGeneral(double value, bool upper) {
  char buffer[64];
  std::to_chars_result scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(scientific.ptr - buffer));
  std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string out;
  if (exponent < -4 || exponent >= 6) {
    out.assign(text);
  } else {
    std::to_chars_result fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.assign(buffer, fixed.ptr);
  }
  if (upper) std::replace(out.begin(), out.end(), 'e', 'E');
  return out;
}

// The number with a leading '-' when negative; finite values only.
std::string finiteText(double value, char32_t verb, const FormatDirective& spec) {
  const bool upper = verb == 'E' || verb == 'G';
  if ((verb == 'g' || verb == 'G' || verb == 'v') && !spec.hasPrecision) return shortestGeneral(value, upper);
  std::chars_format style = std::chars_format::general;
  int precision = spec.hasPrecision ? spec.precision : 6;
  if (verb == 'f' || verb == 'F') style = std::chars_format::fixed;
  if (verb == 'e' || verb == 'E') style = std::chars_format::scientific;
  // The largest double has 309 integer digits; the precision adds the rest.
  std::string out(static_cast<std::size_t>(precision) + 400, '\0');
  std::to_chars_result r = std::to_chars(out.data(), out.data() + out.size(), value, style, precision);
  out.resize(r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - out.data()) : 0);
  if (upper) std::replace(out.begin(), out.end(), 'e', 'E');
  return out;
}

bool isFloatVerb(char32_t verb) {
  switch (verb) {
    case 'v': case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': return true;
    default: return false;
  }
}

// Infinities and NaN do not look like numbers, so they are never padded with zeros.
void appendSpecial(std::string& out, double value, const FormatDirective& spec) {
  std::string text;
  if (std::isnan(value)) {
    text = spec.plus ? "+NaN" : spec.space ? " NaN" : "NaN";
  } else if (value < 0) {
    text = "-Inf";
  } else {
    text = spec.space && !spec.plus ? " Inf" : "+Inf";
  }
  FormatDirective blanks = spec;
  blanks.zero = false;
  appendPadded(out, text, blanks);
}

}  // namespace

bool appendInteger(std::string& out, std::uint64_t magnitude, bool negative, char32_t verb, FormatDirective spec) {
  if (integerBase(verb) == 0) return false;
  if (spec.hasPrecision && spec.precision == 0 && magnitude == 0) {
    spec.zero = false;  // "%.0d" of zero prints no digits, only the width's blanks
    appendPadding(out, spec.hasWidth ? spec.width : 0, spec);
    return true;
  }
  std::string text = reversedInteger(magnitude, negative, verb, spec);
  std::reverse(text.begin(), text.end());
  spec.zero = false;  // zeros were already placed after the sign
  appendPadded(out, text, spec);
  return true;
}

bool appendFloat(std::string& out, double value, char32_t verb, const FormatDirective& spec) {
  if (!isFloatVerb(verb)) return false;
  if (!std::isfinite(value)) {
    appendSpecial(out, value, spec);
    return true;
  }
  std::string digits = finiteText(value, verb, spec);
  char sign = '+';
  if (!digits.empty() && digits[0] == '-') {
    sign = '-';
    digits.erase(0, 1);
  } else if (spec.space && !spec.plus) {
    sign = ' ';
  }
  if (sign == '+' && !spec.plus) {
    appendPadded(out, digits, spec);
    return true;
  }
  // A shown sign goes before any leading zeros.
  const int length = static_cast<int>(digits.size()) + 1;
  if (spec.zero && spec.hasWidth && spec.width > length) {
    out.push_back(sign);
    appendPadding(out, spec.width - length, spec);
    out.append(digits);
    return true;
  }
  appendPadded(out, sign + digits, spec);
  return true;
}

}  // namespace talvex::contracts::detail
