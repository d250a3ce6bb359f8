// The separators of node text lines.
#include "core/detail/line_fields.hpp"

#include <array>
#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::core::detail {
namespace {

// The order matters: a "|" line may hold "/" in its expiry date or "," in its emulator numbers.
constexpr std::array<char, 3> kSeparators = {'|', '/', ','};
// The colon form has four fields: splitColonForm cuts the first three at colons and keeps the rest
// of the line as the fourth.
constexpr std::size_t kColonFields = 4;

// Walks the line rune by rune with DecodeRune, so multi-byte Unicode spaces split fields too;
// leading, trailing and repeated blanks give no empty fields, e.g. "a  b c " yields "a", "b", "c".
std::vector<std::string_view> splitAtBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool inField = false;
  for (std::size_t i = 0; i < line.size();) {
    const contracts::DecodedRune r = contracts::DecodeRune(line.substr(i));
    const bool blank = contracts::IsUnicodeSpace(r.rune);
    if (blank && inField) fields.push_back(line.substr(start, i - start));
    if (!blank && !inField) start = i;
    inField = !blank;
    i += r.size;
  }
  if (inField) fields.push_back(line.substr(start));
  return fields;
}

std::optional<std::vector<std::string_view>> splitColonForm(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // Stops once three fields are taken, e.g. "h:1:u:p:w" yields "h", "1", "u" and then "p:w" as the
  // password.
  while (fields.size() + 1 < kColonFields) {
    const std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
  // A line beginning with ":" has no host, so it is refused here rather than later.
  if (fields.front().empty()) return std::nullopt;
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

std::optional<std::vector<std::string_view>> trySplit(std::string_view line) {
  for (char separator : kSeparators) {
    if (line.find(separator) != std::string_view::npos) {
      return contracts::Split(line, std::string_view(&separator, 1));
    }
  }
  std::vector<std::string_view> fields = splitAtBlanks(line);
  // "host 1080 user pass" splits into four fields and is taken; three or fewer fall through to the
  // colon form, which still fails without three colons.
  if (fields.size() > 3) return fields;
  return splitColonForm(line);
}

}  // namespace talvex::core::detail
