// The flags, width and precision of one formatting directive, and the padding they ask for.
#pragma once

#include <string>
#include <string_view>

namespace talvex::contracts::detail {

struct FormatDirective {
  bool minus = false;  // '-': pad on the right
  bool plus = false;   // '+': always print the sign; ASCII-only quoting for %q
  bool space = false;  // ' ': a blank where a plus sign would go; blanks between hex bytes
  bool zero = false;   // '0': pad with leading zeros; never set together with minus
  bool sharp = false;  // '#': alternate form (0x prefix, backquoted %q)
  bool hasWidth = false;
  int width = 0;
  bool hasPrecision = false;
  int precision = 0;
};

// Appends `count` pad characters, zeros when the directive asks for them; nothing when count <= 0.
void appendPadding(std::string& out, int count, const FormatDirective& spec);
// Appends `body` padded to the directive's width. The width counts code points, as a reader sees them.
void appendPadded(std::string& out, std::string_view body, const FormatDirective& spec);

}  // namespace talvex::contracts::detail
