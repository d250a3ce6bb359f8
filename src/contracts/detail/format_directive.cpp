// Padding of formatted values to a directive's width.
#include "contracts/detail/format_directive.hpp"

#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::contracts::detail {

// A count of zero or below comes from a body that already fills the width, and it adds nothing.
void appendPadding(std::string& out, int count, const FormatDirective& spec) {
  if (count <= 0) return;
  out.append(static_cast<std::size_t>(count), spec.zero ? '0' : ' ');
}

void appendPadded(std::string& out, std::string_view body, const FormatDirective& spec) {
  if (!spec.hasWidth || spec.width <= 0) {
    out.append(body);
    return;
  }
  std::size_t runes = RuneCount(body);
  // The width counts code points, not bytes. A width of 5 with "é" (two bytes, one rune) adds 4
  // pads. A body longer than the width is never cut.
  int count = runes >= static_cast<std::size_t>(spec.width) ? 0 : spec.width - static_cast<int>(runes);
  if (spec.minus) {
    out.append(body);
    appendPadding(out, count, spec);
    return;
  }
  appendPadding(out, count, spec);
  out.append(body);
}

}  // namespace talvex::contracts::detail
