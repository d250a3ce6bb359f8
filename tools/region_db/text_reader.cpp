// ip2region's text source format.
#include "text_reader.hpp"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace talvex::regiondb {
namespace {

// n bars give n + 1 parts, so a trailing bar yields an empty last part and an empty line yields
// one empty part.
std::vector<std::string_view> splitBars(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t bar = line.find('|');
    parts.push_back(line.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    line.remove_prefix(bar + 1);
  }
}

// Dotted decimal, four parts of 0..255 without leading zeros.
std::optional<std::uint32_t> parseIPv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::uint32_t value = 0;
    // At most three digits are read, so in "1000" the fourth digit is left over and fails the dot
    // check or the end check.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
      value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
      ++digits;
    }
    // "256" fails on value and "01" fails on its leading zero, while a lone "0" passes.
    if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    text.remove_prefix(digits);
    address = (address << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

}  // namespace

std::vector<RegionRange> ReadTextRanges(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<RegionRange> ranges;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Lines from CRLF files lose their CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // Skipped lines are counted too, so the number matches the line in the file.
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::vector<std::string_view> f = splitBars(line);
    if (f.size() != 7) throw std::runtime_error(where + "expected 7 fields separated by '|'");
    const std::optional<std::uint32_t> start = parseIPv4(f[0]);
    const std::optional<std::uint32_t> end = parseIPv4(f[1]);
    if (!start || !end) throw std::runtime_error(where + "bad IPv4 address");
    // Fields 2, 4 and 5 are country, province and city; area and isp are dropped. This reader does
    // not check that end comes after start, and RangeSet::Build rejects such a range.
    ranges.push_back({*start, *end, FieldValue(f[2]), FieldValue(f[4]), FieldValue(f[5])});
  }
  return ranges;
}

}  // namespace talvex::regiondb
