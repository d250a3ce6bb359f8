/*
 * Checks the VM planning helpers: which process names count as VM hosts, how a host's command line
 * yields a VM key, how paths and VirtualBox UUIDs are normalised, how VM rules fold into a lookup
 * table, how VMs are bound to nodes, and how LAN addresses are planned from MACs and a subnet.
 * Each test builds plain inputs, often through the vm helper, and compares the whole result with
 * an expected value, so order and exact text matter.
 */
#include "core/vm_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/process_policy.hpp"

namespace talvex::core {
namespace {

using contracts::VMInstance;

// Builds an instance carrying only an ID and, optionally, a MAC; the empty default means the VM
// has no MAC for PlanLanIPs to keep.
VMInstance vm(std::string id, std::string mac = "") {
  VMInstance v;
  v.ID = std::move(id);
  v.Mac = std::move(mac);
  return v;
}

TEST(VMHostProcesses, NamesTheHostsInOrder) {
  // The comparison is against a five-element array, so both the set of names and their order are
  // fixed.
  EXPECT_EQ(VMHostProcesses, (std::array<std::string_view, 5>{"vmware-vmx.exe", "vmware-vmx-debug.exe",
                                                             "vmware-vmx-stats.exe", "VBoxHeadless.exe", "vmnat.exe"}));
}

// The host check compares against these entries without normalising them.
TEST(VMHostProcesses, EntriesAreAlreadyNormalised) {
  for (std::string_view entry : VMHostProcesses) {
    EXPECT_EQ(NormalizeProcessName(entry), entry);
  }
}

// A full path and a missing .exe still match, while a different name with a similar start, or
// another VirtualBox process, does not.
TEST(IsVMHostProcess, ComparesNormalisedNamesIgnoringCase) {
  struct {
    const char* name;
    bool want;
  } cases[] = {{"VMWARE-VMX.EXE", true}, {"vmnat", true}, {"C:\\VirtualBox\\vboxheadless.exe", true},
               {"vmware-vmx-stats", true}, {"vmware.exe", false}, {"VBoxSVC.exe", false}};
  for (const auto& c : cases) EXPECT_EQ(IsVMHostProcess(c.name), c.want) << c.name;
}

struct KeyCase {
  const char* label;
  std::string commandLine;
  std::string want;
};

// Lets GoogleTest show a case by its label instead of dumping the struct's bytes when it names or
// reports a parameter.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class VMInstanceKeyForProcessTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VMInstanceKeyForProcessTest, FindsTheVMKey) {
  EXPECT_EQ(VMInstanceKeyForProcess(GetParam().commandLine), GetParam().want) << GetParam().label;
}

// VMware hosts give the .vmx path, unquoted, lowered and with forward slashes, with double quotes,
// single quotes and tabs marking argument bounds; VirtualBox hosts give the value after --startvm
// with braces stripped and lowered; the VMware check comes first, and a host without a key, or any
// other process, yields an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, VMInstanceKeyForProcessTest,
    ::testing::Values(
        KeyCase{"unquoted path", "C:\\VMware\\vmware-vmx.exe -s x=1 D:\\VMs\\Win10\\Win10.vmx", "d:/vms/win10/win10.vmx"},
        KeyCase{"quoted path with blanks",
                "\"C:\\Program Files (x86)\\VMware\\VMware Workstation\\x64\\vmware-vmx.exe\" -s vmx.stdio.keep=TRUE "
                "-# \"product=1;name=VMware Workstation;\" -@ \"pipe=\\\\.\\pipe\\vmx42;msgs=ui\" "
                "\"D:\\Virtual Machines\\Windows 10 x64\\Windows 10 x64.vmx\"",
                "d:/virtual machines/windows 10 x64/windows 10 x64.vmx"},
        KeyCase{"single-quoted path", "vmware-vmx.exe 'E:\\My VMs\\a.vmx'", "e:/my vms/a.vmx"},
        KeyCase{"apostrophe inside double quotes", "vmware-vmx.exe \"D:\\Bob's VMs\\a.vmx\"", "d:/bob's vms/a.vmx"},
        KeyCase{"upper-case extension", "VMWARE-VMX.EXE \"D:\\VMs\\A.VMX\"", "d:/vms/a.vmx"},
        KeyCase{"path after a tab", "vmware-vmx.exe\tD:/vms/b.vmx", "d:/vms/b.vmx"},
        KeyCase{"no .vmx", "vmware-vmx.exe -s x", ""},
        KeyCase{"VirtualBox braced UUID",
                "\"C:\\Program Files\\Oracle\\VirtualBox\\VBoxHeadless.exe\" --comment \"Win\" --startvm "
                "\"{ABCDEF12-3456-7890-ABCD-EF1234567890}\" --vrde config",
                "abcdef12-3456-7890-abcd-ef1234567890"},
        KeyCase{"VirtualBox unquoted UUID", "VBoxHeadless.exe --startvm {0A1B-C2D3} --vrde config", "0a1b-c2d3"},
        KeyCase{"VirtualBox blanks before UUID", "VBoxHeadless --startvm \t {AB-CD}", "ab-cd"},
        KeyCase{"VirtualBox without startvm", "VBoxHeadless.exe --comment x", ""},
        KeyCase{"VMware before VirtualBox", "vmware-vmx.exe D:\\a.vmx VBoxHeadless --startvm {X}", "d:/a.vmx"},
        KeyCase{"other process", "notepad.exe D:\\a.vmx", ""}));

// Surrounding blanks are trimmed before the quotes come off, which is why the padded quoted input
// still reduces to a clean path.
TEST(NormalizeVMPath, TrimsUnquotesAndLowersWithForwardSlashes) {
  EXPECT_EQ(NormalizeVMPath("  \"D:\\VMs\\Win 10\\A.vmx\" "), "d:/vms/win 10/a.vmx");
  EXPECT_EQ(NormalizeVMPath("'d:/x.vmx'"), "d:/x.vmx");
  EXPECT_EQ(NormalizeVMPath(""), "");
}

// Several layers of braces are all removed, as "{{x}}" shows, and text without braces passes
// through lowered.
TEST(NormalizeVBUUID, TrimsBracesAndLowers) {
  EXPECT_EQ(NormalizeVBUUID(" {ABC-DEF} "), "abc-def");
  EXPECT_EQ(NormalizeVBUUID("{{x}}"), "x");
  EXPECT_EQ(NormalizeVBUUID("plain"), "plain");
}

// The first and fourth rules collide once trimmed and lowered, and the later "4" wins; the blank
// ID is dropped; braces stay in a key, unlike NormalizeVBUUID, and an empty node ID is kept as a
// value.
TEST(VMRuleTable, KeysByTrimmedLowerCaseVMIDDropsBlankIDsAndTheLaterRuleWins) {
  const std::vector<contracts::VMRule> rules = {
      {" C:/VMs/A.vmx\t", " 2 "}, {" \t", "3"}, {"{UUID-B}", ""}, {"c:/vms/a.VMX", "4"},
  };
  const std::map<std::string, std::string> want = {{"c:/vms/a.vmx", "4"}, {"{uuid-b}", ""}};
  EXPECT_EQ(VMRuleTable(rules), want);
  EXPECT_TRUE(VMRuleTable({}).empty());
}

TEST(AssignVMNodes, BindsVMsToEnabledNodesInListOrder) {
  std::vector<VMInstance> vms = {vm("a"), vm("b"), vm("c")};
  std::vector<contracts::NodeRecord> nodes(3);
  nodes[0].ID = "1";
  nodes[0].Enabled = true;
  // Node 2 keeps its default Enabled value, which the expectation treats as disabled, so VM b
  // skips to node 3 and VM c, with no enabled node left, gets an empty node ID.
  nodes[1].ID = "2";
  nodes[2].ID = "3";
  nodes[2].Enabled = true;
  std::vector<contracts::VMRule> want = {{"a", "1"}, {"b", "3"}, {"c", ""}};
  EXPECT_EQ(AssignVMNodes(vms, nodes), want);
  EXPECT_TRUE(AssignVMNodes({}, nodes).empty());
}

TEST(PlanLanIPs, KeepsMacAddressesAndFillsFromTwo) {
  std::vector<VMInstance> vms = {vm("a", "00:50:56:10:00:23"), vm("b", "00:50:56:10:00:23"),
                                 vm("c", "00:0C:29:AA:BB:CC")};
  // The third octet is 80 and 80 & 63 = 16 = 0x10 matches the MAC's fifth byte, so a keeps the
  // last byte 0x23 = 35; b has the same MAC, finds .35 taken and is filled from .2; c's MAC does
  // not match and gets the next free address, .3; the subnet's trailing dot is not doubled.
  std::map<std::string, std::string> want = {{"a", "192.168.80.35"}, {"b", "192.168.80.2"}, {"c", "192.168.80.3"}};
  EXPECT_EQ(PlanLanIPs(vms, "192.168.80."), want);
}

TEST(PlanLanIPs, SkipsAddressesThatMacsTook) {
  // A blank subnet still yields 192.168.80 addresses and hyphens work as MAC separators;
  // MAC-derived addresses are placed before any filling, so a, listed first, only gets .4 after b
  // and d took .2 and .3, and c gets .5.
  std::vector<VMInstance> vms = {vm("a"), vm("b", "00-50-56-10-00-02"), vm("c"), vm("d", "00:50:56:10:00:03")};
  std::map<std::string, std::string> want = {
      {"a", "192.168.80.4"}, {"b", "192.168.80.2"}, {"c", "192.168.80.5"}, {"d", "192.168.80.3"}};
  EXPECT_EQ(PlanLanIPs(vms, " "), want);
}

TEST(PlanLanIPs, UsesTheSubnetsThirdOctetForMacs) {
  struct {
    const char* subnet;
    const char* mac;
    const char* want;
  } cases[] = {
      {"192.168.170", "00:50:56:2A:00:09", "192.168.170.9"},  // 170 & 63 = 0x2A
      {"192.168.170", "00:50:56:10:00:09", "192.168.170.2"},
      {"10.0", "00:50:56:00:00:09", "10.0.9"},  // not three parts: the octet counts as 0
      {"192.168.x", "00:50:56:00:00:09", "192.168.x.9"},
      {"192.168.80", "00:50:56:10:00:FF", "192.168.80.2"},  // never the broadcast address
  };
  for (const auto& c : cases) {
    std::vector<VMInstance> vms = {vm("a", c.mac)};
    // Each case plans a single VM, so the result is either the address its MAC gives or the first
    // filled one, .2.
    EXPECT_EQ(PlanLanIPs(vms, c.subnet).at("a"), c.want) << c.subnet << " " << c.mac;
  }
}

TEST(PlanLanIPs, StopsAtTwoHundredFiftyFour) {
  std::vector<VMInstance> vms;
  // 300 VMs exceed the 253 addresses from .2 to .254, so vm253 and every later VM stay out of the
  // plan.
  for (int i = 0; i < 300; ++i) vms.push_back(vm("vm" + std::to_string(i)));
  std::map<std::string, std::string> plan = PlanLanIPs(vms, "192.168.80");
  EXPECT_EQ(plan.size(), 253u);
  EXPECT_EQ(plan.at("vm0"), "192.168.80.2");
  EXPECT_EQ(plan.at("vm252"), "192.168.80.254");
  EXPECT_EQ(plan.count("vm253"), 0u);
}

}  // namespace
}  // namespace talvex::core
