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
  test::ScopedEnvironment home(kHomeVariable, "/home/测试");
  EXPECT_EQ(HomeFolder(), "/home/测试");
}

}  // namespace
}  // namespace talvex::platform
