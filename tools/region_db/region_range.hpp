// RegionRange: one run of IPv4 addresses that share a region, as every input format yields it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvex::regiondb {

// Inclusive bounds. The three texts become the record's "country_name", "region_name" and
// "city_name" fields; an empty text is an absent field.
struct RegionRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string country;
  std::string province;
  std::string city;
};

// ip2region writes "0" for a field it does not know.
inline std::string FieldValue(std::string_view field) { return field == "0" ? std::string() : std::string(field); }

}  // namespace talvex::regiondb
