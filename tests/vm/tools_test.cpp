/*
 * Tests for finding vmrun and VBoxManage and for running a tool. Installed fakes the registry and
 * the file checks through the System seams. The finders try the registry install paths first and
 * then fixed Program Files folders, and return the first candidate whose file exists. runTool
 * passes the arguments through with an 8000 ms limit. It turns a missing runner or a thrown
 * exception into a failed status.
 */
#include "vm/tools.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "vm/scripted_runner.hpp"

namespace talvex::vm {
namespace {

// Both seams capture `this`, so an Installed must outlive the System made from it. The case tables
// keep theirs alive for the whole call.
struct Installed {
  std::map<std::string, std::string> registry;  // "key|value" → text
  std::set<std::string> files;

  System system() const {
    System system;
    system.registryString = [this](std::string_view key, std::string_view value) {
      // A key|value pair that is not in the map reads as an empty string, just like an unset
      // registry value.
      const auto found = registry.find(std::string(key) + "|" + std::string(value));
      return found == registry.end() ? std::string() : found->second;
    };
    system.fileExists = [this](std::string_view path) { return files.contains(std::string(path)); };
    return Completed(std::move(system));
  }
};

// Each constant already holds the "|value" part, so it indexes `registry` directly.
constexpr const char* kWorkstationKey = "SOFTWARE\\VMware, Inc.\\VMware Workstation|InstallPath";
constexpr const char* kPlayerKey = "SOFTWARE\\VMware, Inc.\\VMware Player|InstallPath";
constexpr const char* kVirtualBoxKey = "SOFTWARE\\Oracle\\VirtualBox|InstallDir";

// The install path's trailing backslash does not double the separator: "D:\VMware\" gives
// "D:\VMware\vmrun.exe". A registry path whose file is missing falls through to the next
// candidate. The fixed folders are tried in this order: x86 Workstation, then Program Files
// Workstation, then Program Files Player. No existing file gives "".
TEST(VMwareTool, RegistryValuesThenTheFixedFolders) {
  struct {
    const char* name;
    Installed installed;
    std::string want;
  } cases[] = {
      {"WorkstationRegistry",
       {{{kWorkstationKey, "D:\\VMware\\"}, {kPlayerKey, "E:\\Player"}}, {"D:\\VMware\\vmrun.exe", "E:\\Player\\vmrun.exe"}},
       "D:\\VMware\\vmrun.exe"},
      {"WorkstationValueWithoutTheFileFallsToPlayer",
       {{{kWorkstationKey, "D:\\VMware"}, {kPlayerKey, "E:\\Player"}}, {"E:\\Player\\vmrun.exe"}},
       "E:\\Player\\vmrun.exe"},
      {"RegistryBeatsFixedFolders",
       {{{kPlayerKey, "E:\\Player"}},
        {"E:\\Player\\vmrun.exe", "C:\\Program Files (x86)\\VMware\\VMware Workstation\\vmrun.exe"}},
       "E:\\Player\\vmrun.exe"},
      {"FixedFoldersInOrder",
       {{},
        {"C:\\Program Files\\VMware\\VMware Player\\vmrun.exe",
         "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe"}},
       "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe"},
      {"X86WorkstationFirst",
       {{},
        {"C:\\Program Files (x86)\\VMware\\VMware Workstation\\vmrun.exe",
         "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe"}},
       "C:\\Program Files (x86)\\VMware\\VMware Workstation\\vmrun.exe"},
      {"LastFixedFolder", {{}, {"C:\\Program Files\\VMware\\VMware Player\\vmrun.exe"}},
       "C:\\Program Files\\VMware\\VMware Player\\vmrun.exe"},
      {"NotInstalled", {{{kWorkstationKey, "D:\\VMware"}}, {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vmwareTool(c.installed.system(), "vmrun.exe"), c.want) << c.name;
}

// InstallDir comes first. Among the fixed folders, Program Files comes before Program Files (x86).
TEST(VBoxManage, InstallDirThenTheFixedFolders) {
  struct {
    const char* name;
    Installed installed;
    std::string want;
  } cases[] = {
      {"InstallDir",
       {{{kVirtualBoxKey, "D:\\Oracle\\VirtualBox\\"}},
        {"D:\\Oracle\\VirtualBox\\VBoxManage.exe", "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe"}},
       "D:\\Oracle\\VirtualBox\\VBoxManage.exe"},
      {"InstallDirWithoutTheFile",
       {{{kVirtualBoxKey, "D:\\Gone"}}, {"C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe"}},
       "C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe"},
      {"ProgramFilesBeforeX86",
       {{},
        {"C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe",
         "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe"}},
       "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe"},
      {"NotInstalled", {{}, {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vboxManage(c.installed.system()), c.want) << c.name;
}

TEST(RunTool, PassesArgumentsAndTheEightSecondLimitAndKeepsOutputOfFailures) {
  auto runner = std::make_shared<test::ScriptedRunner>();
  runner->Answer("vmrun.exe", {"-T", "ws", "list"}, "partial output", false);
  // Only the runner is set, so the run must go through this scripted runner.
  System system = Completed({});
  system.runner = runner;

  const platform::ChildProcessResult run = runTool(system, "vmrun.exe", {"-T", "ws", "list"});
  // The run fails but keeps the output the tool wrote before failing.
  EXPECT_FALSE(run.status.ok());
  EXPECT_EQ(run.output, "partial output");
  ASSERT_EQ(runner->runs().size(), 1u);
  EXPECT_EQ(runner->runs()[0].arguments, (std::vector<std::string>{"-T", "ws", "list"}));
  EXPECT_EQ(runner->runs()[0].limit, std::chrono::milliseconds(8000));
}

// Throws from every Run, to show that runTool catches the exception instead of letting it escape.
class ThrowingRunner : public platform::ChildProcessRunner {
 public:
  platform::ChildProcessResult Run(const std::string&, const std::vector<std::string>&,
                                   std::chrono::milliseconds) override {
    throw std::runtime_error("pipe broke");
  }
};

TEST(RunTool, WithoutARunnerOrWithOneThatThrowsTheRunFails) {
  System none = Completed({});
  const platform::ChildProcessResult missing = runTool(none, "VBoxManage.exe", {"list", "vms"});
  ASSERT_FALSE(missing.status.ok());
  // With no runner, the error names the program and nothing is run.
  EXPECT_EQ(missing.status.error().message(), "no tool runner: VBoxManage.exe");

  System throwing = Completed({});
  throwing.runner = std::make_shared<ThrowingRunner>();
  const platform::ChildProcessResult thrown = runTool(throwing, "VBoxManage.exe", {"list", "vms"});
  ASSERT_FALSE(thrown.status.ok());
  // A thrown exception becomes "<program>: <what()>".
  EXPECT_EQ(thrown.status.error().message(), "VBoxManage.exe: pipe broke");
}

}  // namespace
}  // namespace talvex::vm
