// Metadata: what the JSON block at the head of a region database file says about the rest.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talvex::region {

struct Metadata {
  // Bit 0 (value 1): the trie holds IPv4 data; bit 1 (value 2): it holds IPv6 data.
  std::int64_t IPVersion = 0;
  std::int64_t NodeCount = 0;
  // Bytes of the data part that follows the metadata: the trie, then the record pool.
  std::int64_t TotalSize = 0;
  // Language code to the position, within a record, of that language's first field.
  std::map<std::string, std::int64_t> Languages;
  // The field names of one language, in record order.
  std::vector<std::string> Fields;
};

}  // namespace talvex::region
