// The system-folder rule on the running system: system tools come from the Windows folder, never
// from a file planted beside the program under the same name.
#include "platform/system_tools.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/child_process.hpp"
#include "support/fake_tool.hpp"

namespace talvex::platform {
namespace {

TEST(WinSystemToolFolder, IsSystem32OfTheWindowsFolderIn64BitProcesses) {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  const std::string folder = SystemToolFolder();
  EXPECT_EQ(folder, test::Utf8Of(std::filesystem::path(std::wstring(windows, length))) + "\\System32");
  EXPECT_TRUE(std::filesystem::exists(test::PathOf(SystemToolPath(folder, "netsh.exe"))));
}

TEST(WinSystemToolFolder, ToolPlantedBesideTheProgramIsNeverRun) {
  // The fake under a system tool's name in the test binary's own folder, where a bare name would be
  // looked up first; it records every call in the log beside it.
  const std::filesystem::path besideUs = test::PathOf(test::FakeToolExecutable()).parent_path();
  const std::filesystem::path planted = besideUs / "netsh.exe";
  const std::filesystem::path log = besideUs / "fake_tool.log";
  std::filesystem::copy_file(test::PathOf(test::FakeToolExecutable()), planted,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(log);

  const ChildProcessResult result = SystemChildProcessRunner()->Run(
      SystemToolPath(SystemToolFolder(), "netsh.exe"), {"interface", "show", "interface"}, std::chrono::seconds(20));

  const bool plantedRan = std::filesystem::exists(log);
  std::filesystem::remove(planted);
  std::filesystem::remove(log);
  std::filesystem::remove(besideUs / "fake_tool.state.json");
  EXPECT_FALSE(plantedRan);
  // The fake, finding no scenario, would have exited with 99.
  EXPECT_NE(result.exitCode, 99) << result.output;
}

}  // namespace
}  // namespace talvex::platform
