/*
 * Checks that DisplayVersion cuts the full version string at its first dash.
 */
#include "appversion/version.hpp"

#include <gtest/gtest.h>

namespace talvex::appversion {
namespace {

TEST(DisplayVersion, CutsBeforeTheFirstDash) {
  EXPECT_EQ(kVersion, "3.3.0-win7");
  EXPECT_EQ(DisplayVersion(), "3.3.0");
}

}  // namespace
}  // namespace talvex::appversion
