/*
 * Tests the path helpers, which read only the Host's environment and WOW64 answer. They cover the
 * runtime folder under ProgramData, the registered service's driver path, and the two drivers
 * folders. Under WOW64, NativeDriversDir goes through Sysnative while RegisterDriversDir keeps
 * System32.
 */
#include "nfapi/driver_paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace talvex::nfapi {
namespace {

// The map is captured by value because it is a parameter: a reference would dangle once hostWith
// returns, while the returned Host outlives the call. Absent names read as empty.
Host hostWith(std::map<std::string, std::string> variables, bool wow64 = false) {
  Host host;
  host.environment = [variables](std::string_view name) {
    const auto found = variables.find(std::string(name));
    return found == variables.end() ? std::string() : found->second;
  };
  host.isWow64 = [wow64] { return wow64; };
  return host;
}

struct RuntimeDirCase {
  std::map<std::string, std::string> variables;
  const char* expected;  // empty: fails
};

class RuntimeDirTest : public ::testing::TestWithParam<RuntimeDirCase> {};

TEST_P(RuntimeDirTest, ComesFromProgramDataElseTheSystemDrive) {
  const contracts::Result<std::string> dir = RuntimeDir(hostWith(GetParam().variables));
  if (std::string(GetParam().expected).empty()) {
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().message(), "无法确定 ProgramData 目录");
    return;
  }
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeDirTest,
    ::testing::Values(RuntimeDirCase{{{"ProgramData", "C:\\ProgramData"}, {"SystemDrive", "D:"}},
                                     "C:\\ProgramData\\TALVEX\\runtime"},
                      RuntimeDirCase{{{"SystemDrive", "D:"}}, "D:\\ProgramData\\TALVEX\\runtime"},
                      RuntimeDirCase{{}, ""}));

TEST(DriverServicePath, IsTheSystem32DriversFileOrEmpty) {
  EXPECT_EQ(DriverServicePath(hostWith({{"SystemRoot", "C:\\Windows"}})),
            "C:\\Windows\\System32\\drivers\\netfilter2.sys");
  // Without SystemRoot the path is an empty string, not an error.
  EXPECT_EQ(DriverServicePath(hostWith({})), "");
}

TEST(NativeDriversDir, GoesThroughSysnativeUnderWow64) {
  const auto native = NativeDriversDir(hostWith({{"SystemRoot", "C:\\Windows"}}, false));
  const auto wow64 = NativeDriversDir(hostWith({{"SystemRoot", "C:\\Windows"}}, true));
  ASSERT_TRUE(native.ok() && wow64.ok());
  EXPECT_EQ(*native, "C:\\Windows\\System32\\drivers");
  // Sysnative lets a 32-bit process under WOW64 reach the real System32, which the file system
  // would otherwise redirect.
  EXPECT_EQ(*wow64, "C:\\Windows\\Sysnative\\drivers");
}

TEST(NativeDriversDir, FailsWithoutSystemRoot) {
  const auto dir = NativeDriversDir(hostWith({}));
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "SystemRoot 环境变量为空");
}

// Unlike NativeDriversDir, the folder used for registration keeps System32 under WOW64.
TEST(RegisterDriversDir, NamesSystem32EvenUnderWow64) {
  const auto dir = RegisterDriversDir(hostWith({{"SystemRoot", "C:\\Windows"}}, true));
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, "C:\\Windows\\System32\\drivers");
}

}  // namespace
}  // namespace talvex::nfapi
