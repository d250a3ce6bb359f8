// Writes a RangeSet as an IPDB file: a big-endian 4-byte metadata length, the metadata JSON, then
// the data part (a trie of 8-byte nodes over the address bits, then a pool of length-prefixed
// records). IPv4 addresses sit under the IPv4-mapped IPv6 prefix (80 zero bits, 16 one bits), so a
// reader finds them where it looks for any IPv4 data.
#pragma once

#include <cstdint>
#include <string>

#include "range_set.hpp"

namespace talvex::regiondb {

struct IpdbStats {
  std::uint32_t nodeCount = 0;
  std::uint64_t fileSize = 0;
};

// Writes through a temporary file beside `path`, so a failed run leaves no half-written output.
// Throws std::runtime_error when the file cannot be written or the data does not fit the format.
IpdbStats WriteIpdb(const RangeSet& set, const std::string& path);

}  // namespace talvex::regiondb
