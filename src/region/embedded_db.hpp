// The region database that travels inside the executable: an IPDB file converted at build time
// from the ip2region data set (see docs/region-data.md), with Chinese country, province and city
// names for IPv4 addresses.
#pragma once

#include <cstddef>
#include <span>

namespace talvex::region {

// The bytes of the embedded file, valid for the life of the process.
std::span<const std::byte> EmbeddedRegionDatabase() noexcept;

}  // namespace talvex::region
