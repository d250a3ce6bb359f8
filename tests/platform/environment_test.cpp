/*
 * Checks that EnvironmentVariable returns a variable's whole value, set only for the test's span
 * by ScopedEnvironment, and an empty string for a variable never set.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "support/scoped_environment.hpp"

namespace talvex::platform {
namespace {

TEST(EnvironmentVariable, ReadsTheValue) {
  test::ScopedEnvironment set("TALVEX_PLATFORM_TEST_VALUE", "C:\\ProgramData\\TALVEX");
  EXPECT_EQ(EnvironmentVariable("TALVEX_PLATFORM_TEST_VALUE"), "C:\\ProgramData\\TALVEX");
}

TEST(EnvironmentVariable, ReadsEveryByteOfALongValue) {
  // A 1000-byte value shows whether any part of a long value is cut off on the way out.
  const std::string longValue(1000, 'v');
  test::ScopedEnvironment set("TALVEX_PLATFORM_TEST_VALUE", longValue);
  EXPECT_EQ(EnvironmentVariable("TALVEX_PLATFORM_TEST_VALUE"), longValue);
}

TEST(EnvironmentVariable, MissingIsEmpty) {
  EXPECT_EQ(EnvironmentVariable("TALVEX_PLATFORM_TEST_NEVER_SET"), "");
}

}  // namespace
}  // namespace talvex::platform
