/*
 * Checks that eight threads calling Default() at the same moment all get one non-null database
 * pointer, and that a later call returns that same pointer.
 */
#include "region/default_db.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace talvex::region {
namespace {

TEST(RegionDefault, LoadsOnceForAllConcurrentFirstCallers) {
  std::array<const DB*, 8> seen{};
  std::vector<std::thread> callers;
  for (const DB*& slot : seen) {
    callers.emplace_back([&slot] { slot = Default(); });
  }
  for (std::thread& t : callers) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const DB* db : seen) EXPECT_EQ(db, seen[0]);
  EXPECT_EQ(Default(), seen[0]);
}

}  // namespace
}  // namespace talvex::region
