// The test database that talvex-region-db builds from fixture_ranges.txt, linked into the test
// binary (see CMakeLists.txt).
#pragma once

#include <cstddef>
#include <span>

extern "C" const unsigned char talvex_region_fixture_db_begin[] __asm__("talvex_region_fixture_db_begin");
extern "C" const unsigned char talvex_region_fixture_db_end[] __asm__("talvex_region_fixture_db_end");

namespace talvex::region::test {

inline std::span<const std::byte> FixtureDatabase() {
  return {reinterpret_cast<const std::byte*>(talvex_region_fixture_db_begin),
          reinterpret_cast<const std::byte*>(talvex_region_fixture_db_end)};
}

}  // namespace talvex::region::test
