// The scans on Windows (Wine in the win64 build) against fake vmrun, VBoxManage and PowerShell:
// found through install keys and a Hyper-V service key that the tests make and remove, run by the
// system's runner, with the home folder and APPDATA of the test's own.
#include "vm/discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/vm_plan.hpp"
#include "support/fake_tool.hpp"
#include "support/temp_folder.hpp"
#include "vm/win/machine_key.hpp"

namespace talvex::vm {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The exact PowerShell arguments of the Hyper-V scan. The fake answers only this argument list,
// and the call-order check compares against it. Each output line reads "Name|State|Id".
const std::vector<std::string> kGetVMArguments = {
    "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
    "Get-VM | ForEach-Object { $_.Name + \"|\" + $_.State + \"|\" + $_.Id }"};

// Written in upper case; the scanned VM's ID comes back lower-cased.
constexpr char kBoxId[] = "0A1B2C3D-0000-1111-2222-333344445555";
constexpr char kOtherBoxId[] = "ffffffff-0000-1111-2222-333344445555";

// The system's runner with every limit cut to `cap`, keeping the limits it was asked for.
class CappedRunner : public platform::ChildProcessRunner {
 public:
  CappedRunner(std::shared_ptr<platform::ChildProcessRunner> inner, milliseconds cap)
      : inner_(std::move(inner)), cap_(cap) {}

  // The limit is recorded under the lock before the run is passed on. For example, an 8000 ms
  // request with a 2500 ms cap runs for at most 2500 ms but is recorded as 8000.
  platform::ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                   milliseconds limit) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      asked_.push_back(limit);
    }
    return inner_->Run(program, arguments, std::min(limit, cap_));
  }

  std::vector<milliseconds> asked() const {
    std::lock_guard<std::mutex> hold(lock_);
    return asked_;
  }

 private:
  const std::shared_ptr<platform::ChildProcessRunner> inner_;
  const milliseconds cap_;
  mutable std::mutex lock_;
  std::vector<milliseconds> asked_;
};

// "provider:name:status" strings, so one comparison checks order, provider, name and status
// together.
std::vector<std::string> summaryOf(const std::vector<contracts::VMInstance>& vms) {
  std::vector<std::string> out;
  for (const contracts::VMInstance& vm : vms) out.push_back(vm.Provider + ":" + vm.Name + ":" + vm.Status);
  return out;
}

class WinScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture makes these machine keys itself. If any one of them already exists, the test is
    // skipped rather than touching it.
    const std::string there = test::FirstExisting(
        {test::kWorkstationKey, test::kPlayerKey, test::kVirtualBoxKey, test::kVmmsKey, test::kVmcomputeKey});
    if (!there.empty()) GTEST_SKIP() << "HKLM\\" << there << " is there already and not this test's to change";
    tools_.Plant("vmrun.exe");
    tools_.Plant("VBoxManage.exe");
    tools_.Plant("powershell.exe");
    ASSERT_TRUE(workstation_.Make()) << workstation_.why();
    // Both install values point at the folder of planted fakes, so the tool lookups find them
    // there.
    ASSERT_TRUE(workstation_.SetString("InstallPath", tools_.Folder()));
    ASSERT_TRUE(virtualBox_.Make()) << virtualBox_.why();
    ASSERT_TRUE(virtualBox_.SetString("InstallDir", tools_.Folder()));
    std::filesystem::create_directories(talvex::test::PathOf(home()));
    std::filesystem::create_directories(talvex::test::PathOf(appData()));

    // Two VirtualBox VMs are listed, and only "Box" is running.
    tools_.Answer("vboxmanage.exe", std::vector<std::string>{"list", "vms"},
                  {{std::string("\"Box\" {") + kBoxId + "}\r\n\"Other Box\" {" + kOtherBoxId + "}\r\n"}});
    tools_.Answer("vboxmanage.exe", std::vector<std::string>{"list", "runningvms"},
                  {{std::string("\"Box\" {") + kBoxId + "}\r\n"}});
    // "half|Off" has no ID, and the following blank line has no fields. Only "z" comes out of the
    // scan, so lines with missing fields are dropped.
    tools_.Answer("powershell.exe", kGetVMArguments,
                  {{"z|Running|{ABCDEF01-2345-6789-ABCD-EF0123456789}\r\nhalf|Off\r\n\r\n"}});
  }

  // Hyper-V present through its service key; where the registry refuses that key, through the seam.
  void presentHyperV() {
    // This must run before system(), which reads hyperVBySeam_ when it builds the seams.
    if (vmms_.Make()) return;
    std::cout << "note: " << vmms_.why() << "; Hyper-V is present through the seam instead\n";
    hyperVBySeam_ = true;
  }

  // The host's seams with the tests' PowerShell, home folder and APPDATA.
  System system() {
    // Apart from the fields overridden below, the host's own seams are used, the host's runner
    // included.
    System system = HostSystem();
    system.powershellPath = tools_.PathOf("powershell.exe");
    system.homeFolder = [home = home()] { return home; };
    system.environmentVariable = [appData = appData()](std::string_view name) {
      return name == "APPDATA" ? appData : std::string();
    };
    // Hyper-V presence is overridden only when the service key could not be made. Otherwise the
    // host seam finds the key.
    if (hyperVBySeam_) system.hyperVPresent = [] { return true; };
    return system;
  }

  std::string home() const { return root_.File("home"); }
  std::string appData() const { return root_.File("appdata"); }
  std::string vmx(std::string_view relative) const { return root_.File(relative); }

  static void write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(talvex::test::PathOf(path).parent_path());
    talvex::test::WriteFile(path, content);
  }

  talvex::test::TempFolder root_{"vm-win"};
  talvex::test::FakeToolFolder tools_;
  test::MachineKey workstation_{test::kWorkstationKey};
  test::MachineKey virtualBox_{test::kVirtualBoxKey};
  test::MachineKey vmms_{test::kVmmsKey};
  bool hyperVBySeam_ = false;
};

// The result is ordered by provider and then by name. A running VMware VM takes its name and MAC
// from its .vmx file.
TEST_F(WinScan, MergesTheThreeProvidersSortedWithRunningFlagsAndTheVmxMac) {
  presentHyperV();
  const std::string running = vmx("D\\Guests\\b\\b.vmx");
  // The MAC is written in lower case here and comes back in upper case.
  write(running, "displayName = \"b\"\r\nethernet0.generatedAddress = \"00:0c:29:ab:cd:ef\"\r\n");
  // This VM is found only through the Virtual Machines folder under the home folder. Its .vmx has
  // no generatedAddress, so its Mac stays empty.
  write(vmx("home\\Virtual Machines\\A\\A.vmx"), "displayName = \"A\"\r\n");
  // The inventory names the running VM again, in other letters and with slashes: one VM.
  const std::string again = core::NormalizeVMPath(running);
  // The inventory lives under APPDATA\VMware, which the environment seam points at the test's
  // folder.
  write(appData() + "\\VMware\\inventory.vmls", "vmlist1.config = \"" + again + "\"\r\n");
  tools_.Answer("vmrun.exe", std::vector<std::string>{"-T", "ws", "list"},
                {{"Total running VMs: 1\r\n" + running + "\r\n"}});

  Discovery discovery(system());
  const std::vector<contracts::VMInstance> vms = discovery.ScanFresh();

  EXPECT_EQ(summaryOf(vms), (std::vector<std::string>{"hyperv:z:运行中", "virtualbox:Box:运行中",
                                                       "virtualbox:Other Box:已停止", "vmware:A:已停止",
                                                       "vmware:b:运行中"}));
  ASSERT_EQ(vms.size(), 5u);
  // Hyper-V IDs come back lower-cased, without the braces.
  EXPECT_EQ(vms[0].ID, "abcdef01-2345-6789-abcd-ef0123456789");
  EXPECT_EQ(vms[1].ID, "0a1b2c3d-0000-1111-2222-333344445555");
  contracts::VMInstance b;
  // The ID is the normalised path, while VmxPath keeps the path exactly as vmrun listed it.
  b.ID = again;
  b.Name = "b";
  b.Provider = "vmware";
  b.Status = "运行中";
  b.VmxPath = running;
  b.Mac = "00:0C:29:AB:CD:EF";
  EXPECT_EQ(vms[4], b);
  EXPECT_EQ(vms[3].Mac, "");

  const std::vector<talvex::test::FakeCall> calls = tools_.Calls();
  std::vector<std::pair<std::string, std::vector<std::string>>> made;
  for (const talvex::test::FakeCall& call : calls) made.emplace_back(call.tool, call.arguments);
  // Each tool runs exactly once, in this order.
  EXPECT_EQ(made, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                      {"vmrun.exe", {"-T", "ws", "list"}},
                      {"vboxmanage.exe", {"list", "vms"}},
                      {"vboxmanage.exe", {"list", "runningvms"}},
                      {"powershell.exe", kGetVMArguments},
                  }));
}

TEST_F(WinScan, WithoutTheHyperVKeysPowerShellNeverRuns) {
  tools_.Answer("vmrun.exe", std::vector<std::string>{"-T", "ws", "list"}, {{"Total running VMs: 0\r\n"}});
  Discovery discovery(system());
  EXPECT_EQ(summaryOf(discovery.ScanFresh()),
            (std::vector<std::string>{"virtualbox:Box:运行中", "virtualbox:Other Box:已停止"}));
  for (const talvex::test::FakeCall& call : tools_.Calls()) EXPECT_NE(call.tool, "powershell.exe");
}

TEST_F(WinScan, AHangingVmrunIsEndedAndVMwareContributesNothing) {
  const std::string listed = vmx("D\\Guests\\b\\b.vmx");
  write(listed, "ethernet0.generatedAddress = \"00:0c:29:ab:cd:ef\"\r\n");
  // In this test, vmrun writes its listing but does not end by itself, so only the runner's limit
  // can end it.
  tools_.Answer("vmrun.exe", std::vector<std::string>{"-T", "ws", "list"},
                {{"Total running VMs: 1\r\n" + listed + "\r\n", 1, "", 0, 0, true}});
  // Long enough for a Wine process start on a busy machine, so the fake has written before it ends.
  const milliseconds cap(2500);
  System capped = system();
  // Wraps the host's runner, so every tool still really runs, but for no longer than the cap.
  auto runner = std::make_shared<CappedRunner>(capped.runner, cap);
  capped.runner = runner;
  Discovery discovery(capped);

  const Clock::time_point start = Clock::now();
  const std::vector<contracts::VMInstance> vms = discovery.ScanFresh();
  // The bound is 2500 + 5000 = 7500 ms, below the 8000 ms each tool asks for. Passing shows that
  // the capped limit ended vmrun.
  EXPECT_LT(Clock::now() - start, cap + milliseconds(5000));

  // The listing names a .vmx file with a MAC, yet VMware adds nothing: the output of a run that
  // was ended is not used.
  EXPECT_EQ(summaryOf(vms), (std::vector<std::string>{"virtualbox:Box:运行中", "virtualbox:Other Box:已停止"}));
  // Three runs, each asking for 8000 ms: vmrun and the two VBoxManage listings. PowerShell does
  // not run because Hyper-V is absent.
  EXPECT_EQ(runner->asked(), (std::vector<milliseconds>{milliseconds(8000), milliseconds(8000), milliseconds(8000)}));
}

}  // namespace
}  // namespace talvex::vm
