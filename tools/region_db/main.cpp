// talvex-region-db: converts an IP-to-region data set into the IPDB file that TALVEX embeds.
//   talvex-region-db from-ip2region <ip2region.db> <out.ipdb>
//   talvex-region-db from-text <ranges.txt> <out.ipdb>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ip2region_reader.hpp"
#include "ipdb_writer.hpp"
#include "range_set.hpp"
#include "text_reader.hpp"

namespace {

// Status 2 marks a usage error, kept apart from 1 for a failed conversion.
int usage() {
  std::fputs("usage: talvex-region-db from-ip2region|from-text <input> <output.ipdb>\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex::regiondb;
  if (argc != 4) return usage();
  const std::string_view mode = argv[1];
  if (mode != "from-ip2region" && mode != "from-text") return usage();
  try {
    // The mode check above leaves only these two modes.
    std::vector<RegionRange> ranges = mode == "from-text" ? ReadTextRanges(argv[2]) : ReadIp2RegionRanges(argv[2]);
    // Counted before merging, so the report can show both counts.
    const std::size_t read = ranges.size();
    const RangeSet set = RangeSet::Build(std::move(ranges));
    const IpdbStats stats = WriteIpdb(set, argv[3]);
    std::printf("talvex-region-db: %zu ranges (%zu after merging), %zu records, %u nodes, %llu bytes -> %s\n", read,
                set.ranges().size(), set.records().size(), stats.nodeCount,
                static_cast<unsigned long long>(stats.fileSize), argv[3]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvex-region-db: %s\n", e.what());
    return 1;
  }
}
