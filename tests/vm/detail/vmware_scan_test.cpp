/*
 * Tests the VMware part of the VM scan against a FakeHost. runningVMware parses vmrun's list
 * output, inventoryPaths reads the VMware inventory file under APPDATA, folderVMXPaths walks the
 * default VM folders, and scanVMware merges all three into Instances that take their MAC from each
 * .vmx. Each test builds its files and scripted vmrun answers on a fresh host, then calls a scan
 * through host.system(). When the merged sources name the same VM, matched by its normalized path
 * key, the first one wins, in the order running list, inventory, folders.
 */
#include "vm/detail/vmware_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "vm/fake_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::FakeHost;

// A minimal .vmx with one present card and a lower-case generated MAC, which scans report
// upper-cased as 00:0C:29:AA:BB:CC.
constexpr std::string_view kVmx = "ethernet0.present = \"TRUE\"\nethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\n";

// The same path as VMware's Windows tools print it for another: upper case, backslashes.
std::string shouted(std::string path) {
  // Only forward slashes are swapped, so the result differs from the input in text but not in its
  // normalized key. This lets tests show that duplicates are matched by key.
  std::replace(path.begin(), path.end(), '/', '\\');
  return contracts::ToUpperASCII(path);
}

// Keeps scan order, so a whole merge order can be compared as one vector.
std::vector<std::string> namesOf(const std::vector<Instance>& vms) {
  std::vector<std::string> names;
  for (const Instance& vm : vms) names.push_back(vm.Name);
  return names;
}

// The same .vmx reaches the scan twice, once from vmrun and once from the inventory in shouted
// form, and it must come out as one instance.
TEST(ScanVMware, RunningVMNamedAgainByTheInventoryIsOneRunningVMWithVmrunsPath) {
  FakeHost host;
  host.InstallVmrun();
  const std::string vmx = platform::JoinPath(host.vmFolder(), "Win10/Win10.vmx");
  FakeHost::Write(vmx, kVmx);
  // CRLF line ends plus the "Total running VMs" header, which must not be taken as a path.
  host.runner->Answer(test::kVmrun, test::kVmrunList, "Total running VMs: 1\r\n" + vmx + "\r\n");
  FakeHost::Write(host.inventory(), "vmlist1.config = \"" + shouted(vmx) + "\"\n");

  const std::vector<Instance> vms = scanVMware(host.system());
  ASSERT_EQ(vms.size(), 1u);
  // The fields are normalized key, file-stem name, provider, the path exactly as vmrun printed it,
  // the running flag and the upper-cased MAC.
  EXPECT_EQ(vms[0], (Instance{core::NormalizeVMPath(vmx), "Win10", "vmware", vmx, true, "00:0C:29:AA:BB:CC"}));
}

// Header lines are recognized by a "total running" prefix in any case, blank lines are dropped and
// each path is trimmed. Keys are lower-cased with forward slashes, so "  D:\VMs\A.vmx  " gives
// path "D:\VMs\A.vmx" and key "d:/vms/a.vmx".
TEST(RunningVMware, SkipsTotalRunningInAnyCaseAndBlankLines) {
  FakeHost host;
  host.InstallVmrun();
  host.runner->Answer(test::kVmrun, test::kVmrunList,
                      "TOTAL RUNNING VMs: 2\n\n  D:\\VMs\\A.vmx  \ntotal running\nD:\\VMs\\b.vmx\n");
  const VMwareRunning running = runningVMware(host.system());
  EXPECT_EQ(running.paths, (std::vector<std::string>{"D:\\VMs\\A.vmx", "D:\\VMs\\b.vmx"}));
  EXPECT_EQ(running.keys, (std::set<std::string>{"d:/vms/a.vmx", "d:/vms/b.vmx"}));
}

TEST(RunningVMware, NothingWithoutVmrunOrWhenItFails) {
  FakeHost missing;
  missing.runner->Answer(test::kVmrun, test::kVmrunList, "D:\\a.vmx\n");
  EXPECT_TRUE(runningVMware(missing.system()).paths.empty());
  // An empty run log shows that vmrun is only called when fileExists finds it, even though an
  // answer was scripted.
  EXPECT_TRUE(missing.runner->runs().empty());

  FakeHost failing;
  failing.InstallVmrun();
  // The trailing false makes the scripted run fail, so its output must be ignored.
  failing.runner->Answer(test::kVmrun, test::kVmrunList, "D:\\a.vmx\n", false);
  EXPECT_TRUE(runningVMware(failing.system()).paths.empty());
}

// A failed vmrun does not drop the VM found in the folder; the VM is only marked as not running.
TEST(ScanVMware, VmrunFailingMeansNoneRunning) {
  FakeHost host;
  host.InstallVmrun();
  const std::string vmx = platform::JoinPath(host.vmFolder(), "a.vmx");
  FakeHost::Write(vmx, kVmx);
  host.runner->Answer(test::kVmrun, test::kVmrunList, vmx + "\n", false);
  const std::vector<Instance> vms = scanVMware(host.system());
  ASSERT_EQ(vms.size(), 1u);
  EXPECT_FALSE(vms[0].Running);
}

// The .encoding declaration is matched in any case of key and value. Only a GBK declaration
// decodes both config lines and path tags; an undeclared or other encoding leaves the bytes as
// they were read.
TEST(InventoryPaths, GbkInventoryIsDecodedWhenDeclaredInAnyCase) {
  // "虚拟机" in code page 936.
  const std::string gbkFolder = "\xD0\xE9\xC4\xE2\xBB\xFA";
  struct {
    const char* name;
    std::string declaration;
    std::string wantFolder;
  } cases[] = {
      {"Lower", ".encoding = \"gbk\"\n", "虚拟机"},
      {"Upper", ".encoding = \"GBK\"\n", "虚拟机"},
      {"Mixed", ".Encoding = \"Gbk\"\n", "虚拟机"},
      {"Undeclared", "", gbkFolder},
      {"OtherEncoding", ".encoding = \"UTF-8\"\n", gbkFolder},
  };
  // Each case gets a new host, so no inventory file carries over between cases.
  for (const auto& c : cases) {
    FakeHost host;
    FakeHost::Write(host.inventory(), c.declaration + "vmlist1.config = \"D:\\" + gbkFolder + "\\a.vmx\"\n" +
                                          "<path>E:\\" + gbkFolder + "\\b.vmx</path>\n");
    EXPECT_EQ(inventoryPaths(host.system()),
              (std::vector<std::string>{"D:\\" + c.wantFolder + "\\a.vmx", "E:\\" + c.wantFolder + "\\b.vmx"}))
        << c.name;
  }
}

// When decoding fails, the path is kept as raw bytes and is not dropped.
TEST(InventoryPaths, BadGbkIsTakenAsItIs) {
  FakeHost host;
  // A lead byte before "." (no trail byte) is no GBK text.
  FakeHost::Write(host.inventory(), ".encoding = \"GBK\"\nvmlist1.config = \"D:\\\xD0.vmx\"\n");
  EXPECT_EQ(inventoryPaths(host.system()), (std::vector<std::string>{"D:\\\xD0.vmx"}));
}

// All vmlistN.config values come first in file order, then the <path>/<vmxPath> tag contents, even
// though a tag comes first in the file. Values are trimmed, and " \t.vmx" is kept as ".vmx".
TEST(InventoryPaths, ConfigLinesFirstThenTagsTrimmedAndEmptyDropped) {
  FakeHost host;
  FakeHost::Write(host.inventory(),
                  "<path> C:\\x.vmx</path>\nvmlist1.config = \"  D:\\a.vmx\"\nvmlist2.config = \"D:\\b.vmx\"\n"
                  "<vmxPath> \t.vmx</vmxPath>");
  EXPECT_EQ(inventoryPaths(host.system()), (std::vector<std::string>{"D:\\a.vmx", "D:\\b.vmx", "C:\\x.vmx", ".vmx"}));
}

// The inventory is located through APPDATA, so clearing the variable hides a file that exists. An
// unclosed quote loses only its own line; the next DisplayName line is not a config line, and the
// later tag is still read.
TEST(InventoryPaths, NothingWithoutAppDataOrFileAndUnclosedQuoteLosesOnlyItsLine) {
  FakeHost noVariable;
  noVariable.appDataVariable.clear();
  FakeHost::Write(noVariable.inventory(), "vmlist1.config = \"D:\\a.vmx\"\n");
  EXPECT_TRUE(inventoryPaths(noVariable.system()).empty());

  FakeHost noFile;
  EXPECT_TRUE(inventoryPaths(noFile.system()).empty());

  FakeHost unclosed;
  FakeHost::Write(unclosed.inventory(),
                  "vmlist1.config = \"D:\\a.vmx\"\nvmlist2.config = \"D:\\broken.vmx\nvmlist3.DisplayName = \"x\"\n"
                  "<path>D:\\c.vmx</path>\n");
  EXPECT_EQ(inventoryPaths(unclosed.system()), (std::vector<std::string>{"D:\\a.vmx", "D:\\c.vmx"}));
}

// The walk reaches three levels below the start, so four.vmx is found and five.vmx is not. The
// extension match ignores case but must be exact, which skips .vmxf and .vmx.bak. Results are
// sorted by path.
TEST(FolderVMXPaths, ThreeLevelsBelowTheStartFolderInNameOrderAnyCase) {
  FakeHost host;
  const std::string start = host.vmFolder();
  for (const char* file : {"top.vmx", "b/two.VMX", "b/c/three.Vmx", "b/c/d/four.vmx", "b/c/d/e/five.vmx",
                           "a/notes.txt", "a/disk.vmxf", "a/x.vmx.bak", "z.vmx"}) {
    FakeHost::Write(platform::JoinPath(start, file), kVmx);
  }
  std::vector<std::string> found;
  for (std::string path : folderVMXPaths(host.system(), start)) {
    // Separators are made uniform and the start plus its separator are cut off, so the
    // expectations hold whichever separator JoinPath uses.
    std::replace(path.begin(), path.end(), '\\', '/');
    found.push_back(path.substr(start.size() + 1));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"b/c/d/four.vmx", "b/c/three.Vmx", "b/two.VMX", "top.vmx", "z.vmx"}));
}

// A folder whose listing fails is skipped without losing its siblings. An unreadable or missing
// start folder gives an empty result.
TEST(FolderVMXPaths, UnreadableFoldersAreSkipped) {
  FakeHost host;
  const std::string start = host.vmFolder();
  for (const char* file : {"a/one.vmx", "b/two.vmx", "c/three.vmx"}) FakeHost::Write(platform::JoinPath(start, file), kVmx);
  host.unreadable.insert(platform::JoinPath(start, "b"));
  EXPECT_EQ(folderVMXPaths(host.system(), start),
            (std::vector<std::string>{platform::JoinPath(start, "a/one.vmx"), platform::JoinPath(start, "c/three.vmx")}));

  host.unreadable.insert(start);
  EXPECT_TRUE(folderVMXPaths(host.system(), start).empty());
  EXPECT_TRUE(folderVMXPaths(host.system(), platform::JoinPath(start, "missing")).empty());
}

TEST(ScanVMware, EachDefaultFolderStopsAt4000Paths) {
  FakeHost host;
  const std::string start = host.vmFolder();
  std::filesystem::create_directories(talvex::test::PathOf(start));
  for (int i = 0; i < 4001; ++i) {
    char name[32];
    // Zero-padding to five digits makes name order match numeric order, so the 4000-path cap keeps
    // vm00000 through vm03999.
    std::snprintf(name, sizeof name, "vm%05d.vmx", i);
    talvex::test::WriteFile(platform::JoinPath(start, name), "");
  }
  // A second default folder is still scanned after the first one hits its cap, giving 4000 + 1 =
  // 4001 instances.
  FakeHost::Write(platform::JoinPath(host.documentsVMFolder(), "docs.vmx"), kVmx);

  const std::vector<Instance> vms = scanVMware(host.system());
  ASSERT_EQ(vms.size(), 4001u);
  EXPECT_EQ(vms.front().Name, "docs");
  EXPECT_EQ(vms[1].Name, "vm00000");
  EXPECT_EQ(vms.back().Name, "vm03999");
}

TEST(ScanVMware, SourcesMergeInOrderFirstOccurrenceWins) {
  FakeHost host;
  host.InstallVmrun();
  const std::string folderVM = platform::JoinPath(host.vmFolder(), "folder.vmx");
  const std::string docsVM = platform::JoinPath(host.documentsVMFolder(), "docs.vmx");
  FakeHost::Write(folderVM, kVmx);
  FakeHost::Write(docsVM, "");
  // This path differs from the inventory's second entry only in case and separators, so the
  // inventory copy is dropped as a duplicate.
  host.runner->Answer(test::kVmrun, test::kVmrunList, "D:\\Run\\running.vmx\n");
  FakeHost::Write(host.inventory(), "vmlist1.config = \"E:\\Inv\\inv.vmx\"\nvmlist2.config = \"d:/run/RUNNING.vmx\"\n"
                                    "<path>" + shouted(folderVM) + "</path>");

  const std::vector<Instance> vms = scanVMware(host.system());
  // "FOLDER" is upper case because the inventory's shouted copy of folder.vmx is merged before the
  // folder walk finds the file itself.
  EXPECT_EQ(namesOf(vms), (std::vector<std::string>{"running", "inv", "FOLDER", "docs"}));
  // vmrun's VM has no readable .vmx here: listed all the same, without a MAC.
  EXPECT_EQ(vms[0], (Instance{"d:/run/running.vmx", "running", "vmware", "D:\\Run\\running.vmx", true, ""}));
  EXPECT_EQ(vms[1].Path, "E:\\Inv\\inv.vmx");
  EXPECT_FALSE(vms[1].Running);
  EXPECT_EQ(vms[2].Path, shouted(folderVM));
  EXPECT_EQ(vms[3].Mac, "");
}

// readFile fails for this .vmx, but the folder listing still finds it, so it is named from its
// stem.
TEST(ScanVMware, UnreadableVmxIsListedWithoutMac) {
  FakeHost host;
  const std::string vmx = platform::JoinPath(host.vmFolder(), "locked.vmx");
  FakeHost::Write(vmx, kVmx);
  host.unreadable.insert(vmx);
  const std::vector<Instance> vms = scanVMware(host.system());
  ASSERT_EQ(vms.size(), 1u);
  EXPECT_EQ(vms[0].Name, "locked");
  EXPECT_EQ(vms[0].Mac, "");
}

// Without a home folder no default folder can be built, and vmrun is not installed, so nothing is
// found.
TEST(ScanVMware, NoHomeFolderSearchesNoFolders) {
  FakeHost host;
  FakeHost::Write(platform::JoinPath(host.vmFolder(), "a.vmx"), kVmx);
  host.homeVariable.clear();
  EXPECT_TRUE(scanVMware(host.system()).empty());
}

// Pathological vmrun output must be handled within two seconds per megabyte case. It gives at most
// one instance, and that instance must be running with no MAC.
TEST(ScanVMware, MegabyteOfVmrunOutputWithoutLineBreaksOrWithNuls) {
  struct {
    const char* name;
    std::string output;
  } cases[] = {
      {"OneLine", std::string(1 << 20, 'x')},
      {"Nuls", std::string(1 << 20, '\0')},
      {"NulsAndVmx", std::string(1 << 19, '\0') + ".vmx" + std::string(1 << 19, 'y')},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.InstallVmrun();
    host.runner->Answer(test::kVmrun, test::kVmrunList, c.output);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Instance> vms = scanVMware(host.system());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    ASSERT_LE(vms.size(), 1u) << c.name;
    for (const Instance& vm : vms) {
      EXPECT_EQ(vm.Mac, "") << c.name;
      EXPECT_TRUE(vm.Running) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvex::vm::detail
