#include "platform/home_folder.hpp"

#include <gtest/gtest.h>

#include "support/scoped_environment.hpp"

namespace talvex::platform {
namespace {

#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

TEST(HomeFolder, ReadsTheSystemsHomeVariable) {
  // ASCII: the C runtime's setter takes the ANSI code page on Windows.
  test::ScopedEnvironment home(kHomeVariable, "C:\\Users\\tester");
  EXPECT_EQ(HomeFolder(), "C:\\Users\\tester");
}

}  // namespace
}  // namespace talvex::platform
