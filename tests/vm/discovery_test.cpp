/*
 * Tests Discovery and the process-wide scan functions. VMware, VirtualBox and Hyper-V results are
 * merged into sorted contracts::VMInstance values. Hyper-V answers are cached against the clock
 * seam while vmrun and VBoxManage are asked on each scan, and Completed fills unset System seams.
 */
#include "vm/discovery.hpp"

#include <gtest/gtest.h>

#include "core/vm_plan.hpp"
#include "platform/files.hpp"
#include "vm/detail/hyperv_scan.hpp"
#include "vm/fake_host.hpp"

namespace talvex::vm {
namespace {

using test::FakeHost;
using namespace std::chrono_literals;

contracts::VMInstance vmNamed(std::string provider, std::string name, std::string id = {}) {
  contracts::VMInstance vm;
  vm.Provider = std::move(provider);
  vm.Name = std::move(name);
  vm.ID = std::move(id);
  return vm;
}

// Renders "provider:name#id", leaving out "#id" when the ID is empty.
std::vector<std::string> order(const std::vector<contracts::VMInstance>& vms) {
  std::vector<std::string> out;
  for (const contracts::VMInstance& vm : vms) out.push_back(vm.Provider + ":" + vm.Name + (vm.ID.empty() ? "" : "#" + vm.ID));
  return out;
}

// Sorting compares the provider bytewise, then the ASCII-lower-cased name bytewise, and equal keys
// keep their input order. After folding, "_b" (0x5F) precedes "za" (0x7A), although unfolded "Za"
// (0x5A) would come first. UTF-8 bytes of 0x80 and above sort after both.
TEST(SortInstances, ByProviderBytesThenLowerCasedNameStably) {
  struct {
    const char* name;
    std::vector<contracts::VMInstance> vms;
    std::vector<std::string> want;
  } cases[] = {
      {"BAz", {vmNamed("vmware", "b"), vmNamed("vmware", "A"), vmNamed("hyperv", "z")},
       {"hyperv:z", "vmware:A", "vmware:b"}},
      {"Providers", {vmNamed("vmware", "a"), vmNamed("virtualbox", "a"), vmNamed("hyperv", "a")},
       {"hyperv:a", "virtualbox:a", "vmware:a"}},
      {"EqualKeysKeepOrder", {vmNamed("vmware", "X", "1"), vmNamed("vmware", "x", "2"), vmNamed("vmware", "X", "3")},
       {"vmware:X#1", "vmware:x#2", "vmware:X#3"}},
      {"BytesAfterFolding", {vmNamed("vmware", "_b"), vmNamed("vmware", "Za"), vmNamed("vmware", "虚拟机")},
       {"vmware:_b", "vmware:Za", "vmware:虚拟机"}},
      {"Empty", {}, {}},
  };
  for (auto& c : cases) {
    SortInstances(c.vms);
    EXPECT_EQ(order(c.vms), c.want) << c.name;
  }
}

// One running VMware VM with a MAC, one stopped VMware VM with an empty .vmx, one VirtualBox VM
// and one Hyper-V VM answered through PowerShell.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() {
    host_.InstallVmrun();
    host_.InstallVBoxManage();
    host_.hyperV = true;
    vmx_ = platform::JoinPath(host_.vmFolder(), "b/b.vmx");
    FakeHost::Write(vmx_, "ethernet0.generatedAddress = \"00:0c:29:01:02:03\"\n");
    FakeHost::Write(platform::JoinPath(host_.vmFolder(), "A.vmx"), "");
    host_.runner->Answer(test::kVmrun, test::kVmrunList, "Total running VMs: 1\n" + vmx_ + "\n");
    host_.runner->Answer(test::kVBoxManage, test::kListVMs, "\"Box\" {B0B}\n");
    host_.runner->Answer(test::kVBoxManage, test::kListRunning, "");
    host_.runner->Answer(test::kPowerShell, detail::hyperVQueryArguments(), "z|Off|{ZZ}\n");
  }

  FakeHost host_;
  std::string vmx_;
};

// Hyper-V and VirtualBox IDs come out lower-cased without braces ({ZZ} becomes zz), while VMware
// IDs are normalized paths. A running VM gets the running status text and the others get the
// stopped text.
TEST_F(DiscoveryTest, MergesTheThreeProvidersSortedAsVMInstances) {
  Discovery discovery(host_.system());
  const std::vector<contracts::VMInstance> vms = discovery.Scan();
  EXPECT_EQ(order(vms), (std::vector<std::string>{"hyperv:z#zz", "virtualbox:Box#b0b",
                                                   "vmware:A#" + core::NormalizeVMPath(platform::JoinPath(host_.vmFolder(), "A.vmx")),
                                                   "vmware:b#" + core::NormalizeVMPath(vmx_)}));
  contracts::VMInstance running;
  running.ID = core::NormalizeVMPath(vmx_);
  running.Name = "b";
  running.Provider = "vmware";
  running.Status = "运行中";
  running.VmxPath = vmx_;
  running.Mac = "00:0C:29:01:02:03";
  EXPECT_EQ(vms[3], running);
  EXPECT_EQ(vms[0].Status, "已停止");
  EXPECT_EQ(vms[0].VmxPath, "");
  EXPECT_EQ(vms[1].Status, "已停止");
}

// Scans at 0s and 5s share one PowerShell run and 10s runs again, so the cache lasts under ten
// seconds. ScanFresh always runs and refreshes the cache, so Scan at 13s reuses the 12s result.
TEST_F(DiscoveryTest, ScanCachesHyperVAndScanFreshAsksEveryTime) {
  Discovery discovery(host_.system());
  struct {
    std::chrono::seconds at;
    bool fresh;
    std::size_t wantRuns;
  } steps[] = {{0s, false, 1}, {5s, false, 1}, {10s, false, 2}, {11s, true, 3}, {12s, true, 4}, {13s, false, 4}};
  for (const auto& step : steps) {
    host_.clock = std::chrono::steady_clock::time_point{} + step.at;
    const std::vector<contracts::VMInstance> vms = step.fresh ? discovery.ScanFresh() : discovery.Scan();
    EXPECT_EQ(vms.size(), 4u);
    EXPECT_EQ(host_.runner->RunsOf(test::kPowerShell), step.wantRuns) << step.at.count();
  }
  // vmrun and VBoxManage are asked on every scan.
  EXPECT_EQ(host_.runner->RunsOf(test::kVmrun), 6u);
  // VBoxManage is asked twice per scan, once for list vms and once for list runningvms, so six
  // scans make 12 runs.
  EXPECT_EQ(host_.runner->RunsOf(test::kVBoxManage), 12u);
}

// With no runner and no home folder, every provider finds nothing, and the result is an empty list
// rather than an error.
TEST_F(DiscoveryTest, NothingAnswersGivesAnEmptyListNotAFailure) {
  System bare = host_.system();
  bare.runner = nullptr;
  bare.homeFolder = [] { return std::string(); };
  Discovery discovery(bare);
  EXPECT_TRUE(discovery.ScanFresh().empty());
}

// SetDefaultSystem supplies the seams for the free Scan and ScanFresh functions, which share one
// cache, so the second Scan adds no PowerShell run.
TEST_F(DiscoveryTest, ProcessWideScanUsesTheDefaultSeams) {
  SetDefaultSystem(host_.system());
  EXPECT_EQ(DefaultSystem().powershellPath, test::kPowerShell);
  host_.clock = std::chrono::steady_clock::time_point{};
  EXPECT_EQ(Scan().size(), 4u);
  EXPECT_EQ(Scan().size(), 4u);
  EXPECT_EQ(host_.runner->RunsOf(test::kPowerShell), 1u);
  EXPECT_EQ(ScanFresh().size(), 4u);
  EXPECT_EQ(host_.runner->RunsOf(test::kPowerShell), 2u);

  SetDefaultSystem(PortableSystem());
  EXPECT_EQ(DefaultSystem().runner, nullptr);
  EXPECT_EQ(DefaultSystem().powershellPath, "powershell.exe");
}

// Completed keeps seams that are already set and gives powershellPath its default name. Hyper-V
// defaults to absent and registry reads default to empty, and every remaining function seam is
// filled.
TEST(Completed, FillsOnlyEmptySeams) {
  System partial;
  partial.homeFolder = [] { return std::string("/custom"); };
  partial.powershellPath.clear();
  const System full = Completed(partial);
  EXPECT_EQ(full.homeFolder(), "/custom");
  EXPECT_EQ(full.powershellPath, "powershell.exe");
  EXPECT_FALSE(full.hyperVPresent());
  EXPECT_EQ(full.registryString("SOFTWARE\\Oracle\\VirtualBox", "InstallDir"), "");
  EXPECT_TRUE(full.readFile && full.listFolder && full.fileExists && full.environmentVariable && full.now &&
              full.codePageToUtf8);
}

}  // namespace
}  // namespace talvex::vm
