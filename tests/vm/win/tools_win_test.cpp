// Where vmrun and VBoxManage are found on Windows (Wine in the win64 build): the products' install
// keys, which the tests make under HKEY_LOCAL_MACHINE pointing at a folder of fake tools, and then
// the fixed install folders. Those are below C:\Program Files, which is not the tests' to write, so
// the file-exists seam answers for them and records what was asked.
#include "vm/tools.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/fake_tool.hpp"
#include "vm/win/machine_key.hpp"

namespace talvex::vm {
namespace {

// The host's seams, with the file-exists seam answering the real file system or `pretend`, and
// keeping every path asked.
struct RecordedFiles {
  std::set<std::string> pretend;
  std::vector<std::string> asked;

  System system() {
    System system = HostSystem();
    system.fileExists = [this](std::string_view path) {
      asked.emplace_back(path);
      return pretend.contains(std::string(path)) || platform::FileExists(path);
    };
    return system;
  }
};

class WinToolLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string there = test::FirstExisting({test::kWorkstationKey, test::kPlayerKey, test::kVirtualBoxKey});
    if (!there.empty()) GTEST_SKIP() << "HKLM\\" << there << " is there already and not this test's to change";
    parentsBefore_ = parents();
  }

  void TearDown() override {
    uninstall();
    EXPECT_EQ(parents(), parentsBefore_) << "a parent key made for the test was left behind";
  }

  static std::vector<bool> parents() {
    return {test::MachineKey::Exists("SOFTWARE\\VMware, Inc."), test::MachineKey::Exists("SOFTWARE\\Oracle")};
  }

  // Latest first: a key made later may sit below a parent an earlier one made and removes.
  void uninstall() {
    while (!keys_.empty()) keys_.pop_back();
  }

  // The key made with `value` pointing at `folder`.
  void install(const char* key, const char* value, const std::string& folder) {
    test::MachineKey& made = *keys_.emplace_back(std::make_unique<test::MachineKey>(key));
    ASSERT_TRUE(made.Make()) << made.why();
    ASSERT_TRUE(made.SetString(value, folder));
  }

  talvex::test::FakeToolFolder tools_;
  std::vector<std::unique_ptr<test::MachineKey>> keys_;
  std::vector<bool> parentsBefore_;
};

TEST_F(WinToolLocation, VMwareToolFromTheInstallKeys) {
  const std::string vmrun = tools_.Plant("vmrun.exe");
  talvex::test::FakeToolFolder empty;
  struct {
    const char* name;
    std::optional<std::string> workstation;  // InstallPath of each key; none: no key
    std::optional<std::string> player;
    std::string want;
  } cases[] = {
      {"Workstation", tools_.Folder(), std::nullopt, vmrun},
      {"WorkstationWithTrailingBackslash", tools_.Folder() + "\\", std::nullopt, vmrun},
      {"Player", std::nullopt, tools_.Folder(), vmrun},
      {"WorkstationWithoutTheToolFallsToPlayer", empty.Folder(), tools_.Folder(), vmrun},
      {"NeitherFolderHoldsIt", empty.Folder(), empty.Folder(), ""},
  };
  for (const auto& c : cases) {
    uninstall();
    if (c.workstation) install(test::kWorkstationKey, "InstallPath", *c.workstation);
    if (c.player) install(test::kPlayerKey, "InstallPath", *c.player);
    RecordedFiles files;
    EXPECT_EQ(vmwareTool(files.system(), "vmrun.exe"), c.want) << c.name;
  }
}

TEST_F(WinToolLocation, VBoxManageFromTheInstallDir) {
  const std::string vboxmanage = tools_.Plant("VBoxManage.exe");
  install(test::kVirtualBoxKey, "InstallDir", tools_.Folder());
  RecordedFiles files;
  EXPECT_EQ(vboxManage(files.system()), vboxmanage);
  EXPECT_EQ(files.asked, (std::vector<std::string>{vboxmanage}));
}

TEST_F(WinToolLocation, WithoutInstallKeysTheFixedFoldersInOrder) {
  RecordedFiles files;
  files.pretend = {"C:\\Program Files\\VMware\\VMware Player\\vmrun.exe",
                   "C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe"};
  EXPECT_EQ(vmwareTool(files.system(), "vmrun.exe"), "C:\\Program Files\\VMware\\VMware Player\\vmrun.exe");
  EXPECT_EQ(vboxManage(files.system()), "C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe");
  EXPECT_EQ(files.asked, (std::vector<std::string>{
                             "C:\\Program Files (x86)\\VMware\\VMware Workstation\\vmrun.exe",
                             "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe",
                             "C:\\Program Files (x86)\\VMware\\VMware Player\\vmrun.exe",
                             "C:\\Program Files\\VMware\\VMware Player\\vmrun.exe",
                             "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe",
                             "C:\\Program Files (x86)\\Oracle\\VirtualBox\\VBoxManage.exe",
                         }));
}

}  // namespace
}  // namespace talvex::vm
