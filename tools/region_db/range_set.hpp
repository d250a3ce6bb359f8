// RangeSet: the ranges of one data set, checked and merged, ready to be written as a trie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "region_range.hpp"

namespace talvex::regiondb {

// A range of the set names its record by index into records().
struct IndexedRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t record = 0;
};

class RangeSet {
 public:
  // Sorts the ranges, rejects overlaps and fields that would break a TAB-separated record, and
  // merges neighbours with the same record (fewer trie nodes, same answers). Throws
  // std::runtime_error naming the offending range.
  static RangeSet Build(std::vector<RegionRange> ranges);

  const std::vector<IndexedRange>& ranges() const { return ranges_; }
  // Distinct record texts: country, province and city joined by TAB.
  const std::vector<std::string>& records() const { return records_; }

 private:
  std::vector<IndexedRange> ranges_;
  std::vector<std::string> records_;
};

// "1.2.3.4" for diagnostics.
std::string FormatIPv4(std::uint32_t address);

}  // namespace talvex::regiondb
