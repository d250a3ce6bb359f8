/*
 * Checks that RandomBytes fills spans, with two 32-byte draws differing from each other and from
 * all zeros, and that it accepts an empty span. PrepareGcrypt must also succeed when called again
 * after it already succeeded.
 */
#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace talvex::platform {
namespace {

TEST(RandomBytes, TwoDrawsDiffer) {
  std::array<std::byte, 32> first{};
  std::array<std::byte, 32> second{};
  ASSERT_TRUE(RandomBytes(first).ok());
  ASSERT_TRUE(RandomBytes(second).ok());
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<std::byte, 32>{}));
}

TEST(RandomBytes, AnEmptySpanIsFine) { EXPECT_TRUE(RandomBytes({}).ok()); }

TEST(PrepareGcrypt, SucceedsAgainAfterTheFirstSetUp) {
  ASSERT_TRUE(PrepareGcrypt().ok());
  EXPECT_TRUE(PrepareGcrypt().ok());
}

}  // namespace
}  // namespace talvex::platform
