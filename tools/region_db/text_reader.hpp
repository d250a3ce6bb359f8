// Reads ranges from ip2region's text source format, one range a line:
//   start|end|country|area|province|city|isp     e.g. 1.0.1.0|1.0.3.255|中国|0|福建省|福州市|电信
// Blank lines and lines starting with '#' are skipped; fields are kept exactly as written.
#pragma once

#include <string>
#include <vector>

#include "region_range.hpp"

namespace talvex::regiondb {

// Throws std::runtime_error naming the file and line of the first malformed line.
std::vector<RegionRange> ReadTextRanges(const std::string& path);

}  // namespace talvex::regiondb
