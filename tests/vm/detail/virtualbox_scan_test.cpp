/*
 * Checks scanVirtualBox on a FakeHost with VBoxManage installed and both list calls scripted. The
 * full VM list supplies the instances, and the running list only sets their running flag. Lines
 * that do not parse are dropped instead of failing the scan.
 */
#include "vm/detail/virtualbox_scan.hpp"

#include <gtest/gtest.h>

#include "vm/fake_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::FakeHost;

// Only the first two lines are well formed. The UUID is lowercased and the quoted name is trimmed.
// Lines with garbage, an empty or non-hex UUID, or no blank before the brace are dropped.
constexpr const char* kAll =
    "\"Ubuntu 22\" {1B2C3D4E-0000-1111-2222-333344445555}\r\n"
    "\"  Win 7  \" {aaaa-bbbb}\n"
    "garbage line\n"
    "\"no uuid\" {}\n"
    "\"bad uuid\" {xyz}\n"
    "\"NoBlank\"{1234}\n"
    "\n";

// The running list's entry for Win 7 differs from the full list in UUID case and in the blanks
// around the name, yet it still marks that VM as running.
TEST(ScanVirtualBox, ListsEveryWellFormedLineWithRunningFromTheSecondList) {
  FakeHost host;
  host.InstallVBoxManage();
  host.runner->Answer(test::kVBoxManage, test::kListVMs, kAll);
  host.runner->Answer(test::kVBoxManage, test::kListRunning, "\"Win 7\" {AAAA-BBBB}\n");
  const std::vector<Instance> vms = scanVirtualBox(host.system());
  EXPECT_EQ(vms, (std::vector<Instance>{
                     {"1b2c3d4e-0000-1111-2222-333344445555", "Ubuntu 22", "virtualbox", "", false, ""},
                     {"aaaa-bbbb", "Win 7", "virtualbox", "", true, ""},
                 }));
}

// Without VBoxManage, or when the full list fails, nothing is listed. When only the running list
// fails, every VM is listed as stopped.
TEST(ScanVirtualBox, FailuresOfEitherList) {
  struct {
    const char* name;
    bool installed;
    bool listOK;
    bool runningOK;
    std::vector<bool> wantRunning;  // one per VM listed
  } cases[] = {
      {"NotInstalled", false, true, true, {}},
      {"ListFails", true, false, true, {}},
      {"RunningListFails", true, true, false, {false, false}},
      {"Both", true, true, true, {false, true}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    if (c.installed) host.InstallVBoxManage();
    host.runner->Answer(test::kVBoxManage, test::kListVMs, kAll, c.listOK);
    host.runner->Answer(test::kVBoxManage, test::kListRunning, "\"Win 7\" {aaaa-bbbb}\n", c.runningOK);
    std::vector<bool> running;
    for (const Instance& vm : scanVirtualBox(host.system())) running.push_back(vm.Running);
    EXPECT_EQ(running, c.wantRunning) << c.name;
  }
}

// A mebibyte of quotes, of NULs, or of blanks between a quote and "{}" contains no parsable line,
// so both lists give nothing.
TEST(ScanVirtualBox, MegabyteOfOutputWithoutLineBreaksOrWithNuls) {
  for (const std::string& output : {std::string(1 << 20, '"'), std::string(1 << 20, '\0'),
                                    "\"" + std::string(1 << 20, ' ') + "{}" }) {
    FakeHost host;
    host.InstallVBoxManage();
    host.runner->Answer(test::kVBoxManage, test::kListVMs, output);
    host.runner->Answer(test::kVBoxManage, test::kListRunning, output);
    EXPECT_TRUE(scanVirtualBox(host.system()).empty());
  }
}

}  // namespace
}  // namespace talvex::vm::detail
