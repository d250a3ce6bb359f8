// Reads ranges from an ip2region database file of the first generation (".db"), as the npm
// package "ip2region" ships it. Layout, all integers little-endian:
//   0      4  offset of the first index block
//   4      4  offset of the last index block
//   8   8192  header index (a search accelerator, not needed to read every range)
//   ...       data: 4-byte city id, then the region text "country|area|province|city|isp"
//   index blocks of 12 bytes: start address, end address, data pointer (length << 24 | offset)
#pragma once

#include <string>
#include <vector>

#include "region_range.hpp"

namespace talvex::regiondb {

// Throws std::runtime_error when the file cannot be read or a pointer leaves the file.
std::vector<RegionRange> ReadIp2RegionRanges(const std::string& path);

}  // namespace talvex::regiondb
