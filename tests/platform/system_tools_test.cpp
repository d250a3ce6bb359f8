/*
 * Parameterized checks of two Windows path helpers. SystemToolFolderFor picks System32 for a
 * native process and Sysnative for a WOW64 one, below the given Windows folder. SystemToolPath
 * joins a tool's file name below such a folder.
 */
#include "platform/system_tools.hpp"

#include <gtest/gtest.h>

namespace talvex::platform {
namespace {

// One folder case; the lambda passed to the instantiation turns name into the generated test's
// suffix.
struct FolderCase {
  const char* name;
  std::string windowsFolder;
  bool processIsWow64;
  std::string folder;
};

class SystemToolFolderForTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SystemToolFolderForTest, PicksSysnativeOnlyUnderWow64) {
  EXPECT_EQ(SystemToolFolderFor(GetParam().windowsFolder, GetParam().processIsWow64), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemToolFolderForTest,
    ::testing::Values(FolderCase{"NativeProcess", "C:\\Windows", false, "C:\\Windows\\System32"},
                      FolderCase{"Wow64Process", "C:\\Windows", true, "C:\\Windows\\Sysnative"},
                      FolderCase{"TrailingSeparator", "D:\\WINNT\\", false, "D:\\WINNT\\System32"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  std::string tool;
  std::string path;
};

class SystemToolPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SystemToolPathTest, JoinsTheToolBelowTheFolder) {
  EXPECT_EQ(SystemToolPath("C:\\Windows\\Sysnative", GetParam().tool), GetParam().path);
}

// Only powershell.exe is expected one level deeper, under WindowsPowerShell\v1.0. The last case
// shows the name is matched in any case, while the result keeps the case the caller gave.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemToolPathTest,
    ::testing::Values(PathCase{"Netsh", "netsh.exe", "C:\\Windows\\Sysnative\\netsh.exe"},
                      PathCase{"Sc", "sc.exe", "C:\\Windows\\Sysnative\\sc.exe"},
                      PathCase{"Ipconfig", "ipconfig.exe", "C:\\Windows\\Sysnative\\ipconfig.exe"},
                      PathCase{"PowerShell", "powershell.exe",
                               "C:\\Windows\\Sysnative\\WindowsPowerShell\\v1.0\\powershell.exe"},
                      PathCase{"PowerShellAnyCase", "PowerShell.EXE",
                               "C:\\Windows\\Sysnative\\WindowsPowerShell\\v1.0\\PowerShell.EXE"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::platform
