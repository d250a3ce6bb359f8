// The host's seams on Windows (Wine in the win64 build): the process-wide default is the system's
// runner, registry and PowerShell without any start-up call.
#include "vm/system.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_tools.hpp"
#include "support/fake_tool.hpp"
#include "vm/detail/default_discovery.hpp"
#include "vm/win/machine_key.hpp"

namespace talvex::vm {
namespace {

// The default as a program that never called SetDefaultSystem sees it.
System untouchedDefault() {
  // Passing nullptr drops any discovery an earlier test installed, so each test starts from the
  // built-in seams.
  detail::ReplaceDefaultDiscovery(nullptr);
  return DefaultSystem();
}

TEST(WinHostSystem, DefaultRunsToolsThroughTheSystemRunner) {
  talvex::test::FakeToolFolder tools;
  const std::string tool = tools.Plant("vmrun.exe");
  tools.Answer("vmrun.exe", std::vector<std::string>{"-T", "ws", "list"}, {{"Total running VMs: 0\r\n"}});
  const System system = untouchedDefault();
  ASSERT_NE(system.runner, nullptr);
  // The planted fake runs through the runner with a 20-second limit. Its output comes back exactly
  // as written, CRLF included.
  const platform::ChildProcessResult run = system.runner->Run(tool, {"-T", "ws", "list"}, std::chrono::seconds(20));
  EXPECT_TRUE(run.status.ok()) << run.status.error().message();
  EXPECT_EQ(run.output, "Total running VMs: 0\r\n");
}

TEST(WinHostSystem, DefaultRunsPowerShellFromTheSystemToolFolder) {
  const System system = untouchedDefault();
  // The expected path is built from the same platform helpers, so the check follows whatever
  // folder the platform reports.
  EXPECT_EQ(system.powershellPath, platform::SystemToolPath(platform::SystemToolFolder(), "powershell.exe"));
  // A 64-bit process: the native folder is System32 itself.
  EXPECT_TRUE(system.powershellPath.ends_with("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"))
      << system.powershellPath;
}

TEST(WinHostSystem, DefaultReadsTheMachineRegistry) {
  // The process id in the name keeps concurrent runs apart. Make fails if the key already exists,
  // and the key and any parents it made are removed when key leaves scope.
  test::MachineKey key("SOFTWARE\\TALVEX-test-vm-" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(key.Make()) << key.why();
  // Non-ASCII text and a trailing backslash must come back unchanged, with no trimming.
  ASSERT_TRUE(key.SetString("InstallDir", "D:\\虚拟机\\VirtualBox\\"));
  const System system = untouchedDefault();
  EXPECT_EQ(system.registryString("SOFTWARE\\TALVEX-test-vm-" + std::to_string(GetCurrentProcessId()), "InstallDir"),
            "D:\\虚拟机\\VirtualBox\\");
  // A key that does not exist reads as an empty string, not an error.
  EXPECT_EQ(system.registryString("SOFTWARE\\TALVEX-test-vm-never-made", "InstallDir"), "");
}

TEST(WinHostSystem, HyperVIsPresentWhenEitherServiceKeyOpens) {
  struct {
    const char* name;
    const char* key;  // made for the case; none for neither
    bool want;
  } cases[] = {
      {"Neither", nullptr, false},
      {"Vmms", test::kVmmsKey, true},
      {"Vmcompute", test::kVmcomputeKey, true},
  };
  // An existing service key would make hyperVPresent true in the Neither case, so the test skips
  // rather than touch it.
  const std::string there = test::FirstExisting({test::kVmmsKey, test::kVmcomputeKey});
  if (!there.empty()) GTEST_SKIP() << "HKLM\\" << there << " is there already and not this test's to change";
  const System system = untouchedDefault();
  for (const auto& c : cases) {
    // made is destroyed at the end of each pass, deleting its key before the next case, so no case
    // sees another's key.
    std::optional<test::MachineKey> made;
    if (c.key != nullptr) {
      made.emplace(c.key);
      ASSERT_TRUE(made->Make()) << made->why();
    }
    EXPECT_EQ(system.hyperVPresent(), c.want) << c.name;
  }
  // After the loop, both keys must be gone again.
  EXPECT_FALSE(test::MachineKey::Exists(test::kVmmsKey));
  EXPECT_FALSE(test::MachineKey::Exists(test::kVmcomputeKey));
}

}  // namespace
}  // namespace talvex::vm
