// Checking and merging the ranges of a data set.
#include "range_set.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace talvex::regiondb {
namespace {

void checkField(const RegionRange& range, std::string_view field) {
  // TAB separates the record's fields; line breaks would make the text unreadable in the UI.
  if (field.find_first_of("\t\r\n") != std::string_view::npos) {
    throw std::runtime_error("range " + FormatIPv4(range.start) + "-" + FormatIPv4(range.end) +
                             " has a TAB or line break in a field");
  }
}

}  // namespace

std::string FormatIPv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

RangeSet RangeSet::Build(std::vector<RegionRange> ranges) {
  // After sorting by start, only neighbours need checking for overlap.
  std::sort(ranges.begin(), ranges.end(),
            [](const RegionRange& a, const RegionRange& b) { return a.start < b.start; });
  RangeSet set;
  std::unordered_map<std::string, std::uint32_t> recordIndex;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const RegionRange& r = ranges[i];
    if (r.start > r.end) {
      throw std::runtime_error("range " + FormatIPv4(r.start) + "-" + FormatIPv4(r.end) + " ends before it starts");
    }
    // The previous range already passed the start <= end check, so two ranges with equal starts
    // are also caught here.
    if (i > 0 && r.start <= ranges[i - 1].end) {
      throw std::runtime_error("range starting at " + FormatIPv4(r.start) + " overlaps the one starting at " +
                               FormatIPv4(ranges[i - 1].start));
    }
    checkField(r, r.country);
    checkField(r, r.province);
    checkField(r, r.city);
    std::string text = r.country + "\t" + r.province + "\t" + r.city;
    // Identical texts share one index. A new text gets the next index, which is records_.size()
    // before the push.
    const auto [it, added] = recordIndex.try_emplace(text, static_cast<std::uint32_t>(set.records_.size()));
    if (added) set.records_.push_back(std::move(text));
    const std::uint32_t record = it->second;
    if (!set.ranges_.empty()) {
      IndexedRange& last = set.ranges_.back();
      if (last.record == record && last.end != UINT32_MAX && last.end + 1 == r.start) {
        last.end = r.end;
        continue;
      }
    }
    set.ranges_.push_back({r.start, r.end, record});
  }
  return set;
}

}  // namespace talvex::regiondb
