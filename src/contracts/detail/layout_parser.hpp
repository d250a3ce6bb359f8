// Reading of the fixed numeric date and time layouts that TALVEX stores. The failures read as Go's
// time.Parse words them for the same layout: the part of the value that did not fit and the layout
// element it should have matched, or which field is out of range.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::contracts::detail {

enum class LayoutElement {
  kLiteral,  // the chunk's text itself
  kYear,     // "2006": four digits
  kMonth,    // "01": two digits, 1..12
  kDay,      // "02": two digits; checked against the month once the whole value is read
  kHour,     // "15": one or two digits, 0..23
  kMinute,   // "04": two digits, 0..59
  kSecond,   // "05": two digits, 0..59, optionally followed by '.' or ',' and fraction digits
  kZone,     // "Z07:00": "Z", "z", or a sign, two hour digits, ':' and two minute digits
};

struct LayoutChunk {
  LayoutElement element;
  std::string_view text;  // the layout text of the chunk, as errors name it
};

struct LayoutFields {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanos = 0;
  std::int32_t utcOffsetSeconds = 0;
};

inline constexpr std::string_view kDateLayoutText = "2006-01-02";
inline constexpr LayoutChunk kDateLayout[] = {
    {LayoutElement::kYear, "2006"}, {LayoutElement::kLiteral, "-"}, {LayoutElement::kMonth, "01"},
    {LayoutElement::kLiteral, "-"}, {LayoutElement::kDay, "02"},
};

inline constexpr std::string_view kRFC3339LayoutText = "2006-01-02T15:04:05Z07:00";
inline constexpr LayoutChunk kRFC3339Layout[] = {
    {LayoutElement::kYear, "2006"},  {LayoutElement::kLiteral, "-"}, {LayoutElement::kMonth, "01"},
    {LayoutElement::kLiteral, "-"},  {LayoutElement::kDay, "02"},    {LayoutElement::kLiteral, "T"},
    {LayoutElement::kHour, "15"},    {LayoutElement::kLiteral, ":"}, {LayoutElement::kMinute, "04"},
    {LayoutElement::kLiteral, ":"},  {LayoutElement::kSecond, "05"}, {LayoutElement::kZone, "Z07:00"},
};

// Reads all of `value` against `layout`, whose whole text is `layoutText`. Fields the layout lacks
// keep their defaults; the day is checked against the month and year.
Result<LayoutFields> parseLayout(std::string_view value, std::string_view layoutText,
                                 std::span<const LayoutChunk> layout);

// The start of every parse failure: `parsing time "<value>"`, quoted as the time errors quote
// (printable ASCII as it is, '"' and '\' escaped, every other byte as \xNN).
std::string parseFailurePrefix(std::string_view value);

}  // namespace talvex::contracts::detail
