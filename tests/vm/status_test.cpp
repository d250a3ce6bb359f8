/*
 * Tests for the status code. PidFor picks the host process of a VM. BuildStatus turns VMs,
 * processes, node rules, the address plan and a gateway verdict into one row per VM.
 * CountMissingNodes counts rules with a blank node. Most tests are tables of cases run over one
 * shared process list, and each case's name is attached to any failure.
 */
#include "vm/status.hpp"

#include <gtest/gtest.h>

namespace talvex::vm {
namespace {

core::ProcessSnapshot process(std::int32_t pid, std::string name, std::string commandLine) {
  core::ProcessSnapshot snapshot;
  snapshot.ProcessID = pid;
  snapshot.ProcessName = std::move(name);
  snapshot.CommandLine = std::move(commandLine);
  return snapshot;
}

// The default status "运行中" counts as running. The tables use "已停止" and "运行" for VMs that are not
// running.
contracts::VMInstance vm(std::string provider, std::string id, std::string name, std::string status = "运行中") {
  contracts::VMInstance instance;
  instance.Provider = std::move(provider);
  instance.ID = std::move(id);
  instance.Name = std::move(name);
  instance.Status = std::move(status);
  return instance;
}

// The order of these processes matters. Pid 10 names Win10.vmx but is not a VM host process. Pid
// 20 has an empty command line. Pid 30 is the first VMware host for Win10.vmx, and pid 60 names
// the same file later. Pid 40 uses an upper-case --STARTVM with a name, and pid 50 gives a braced
// UUID.
const std::vector<core::ProcessSnapshot> kProcesses = {
    process(10, "explorer.exe", "\"C:\\Windows\\explorer.exe\" \"D:\\VMs\\Win10\\Win10.vmx\""),
    process(20, "vmware-vmx.exe", ""),
    process(30, "vmware-vmx.exe", "\"C:\\VMware\\vmware-vmx.exe\" -s x \"D:\\VMs\\Win10\\Win10.vmx\""),
    process(40, "VBoxHeadless.exe", "\"C:\\Oracle\\VBoxHeadless.exe\" --comment Lab --STARTVM lab-box --vrde config"),
    process(50, "VBoxHeadless.exe", "\"C:\\Oracle\\VBoxHeadless.exe\" --startvm {ABCD-0001}"),
    process(60, "vmware-vmx.exe", "\"C:\\VMware\\vmware-vmx.exe\" \"D:\\VMs\\Win10\\Win10.vmx\""),
};

// The VM's key, such as the lower-cased, forward-slash ID "d:/vms/win10/win10.vmx", matches
// "D:\VMs\Win10\Win10.vmx" in a command line. Among the matches, the earliest host process wins:
// 30, not 60. VirtualBox VMs match by UUID or by name ignoring case. The name never counts for
// VMware, and no match gives 0.
TEST(PidFor, FirstHostProcessWhoseKeyMatches) {
  struct {
    const char* name;
    contracts::VMInstance vm;
    std::vector<core::ProcessSnapshot> processes;
    std::int32_t want;
  } cases[] = {
      {"VMwareKeyFirstMatchWins", vm("vmware", "d:/vms/win10/win10.vmx", "Win10"), kProcesses, 30},
      {"VirtualBoxUuid", vm("virtualbox", "abcd-0001", "Other"), kProcesses, 50},
      {"VirtualBoxNameIgnoringCase", vm("virtualbox", "ffff-0002", "Lab-Box"), kProcesses, 40},
      {"NameCountsOnlyForVirtualBox", vm("vmware", "x", "lab-box"), kProcesses, 0},
      {"NoMatch", vm("vmware", "d:/vms/other.vmx", "Other"), kProcesses, 0},
      {"EmptyCommandLinesFindNothing", vm("vmware", "", "Win10"),
       {process(20, "vmware-vmx.exe", ""), process(21, "VBoxHeadless.exe", "")}, 0},
      {"NotAHostProcess", vm("vmware", "d:/vms/win10/win10.vmx", "Win10"), {kProcesses[0]}, 0},
      {"NoProcesses", vm("vmware", "d:/vms/win10/win10.vmx", "Win10"), {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PidFor(c.vm, c.processes), c.want) << c.name;
}

// The processes are empty here, yet Online is true and Pid stays 0. LanIP is replaced from the
// plan. Of the two plan keys, the one spelled exactly like the ID is used, not the lower-cased
// one.
TEST(BuildStatus, CopiesTheVMAndLooksUpItsNodeAndAddress) {
  contracts::VMInstance source = vm("vmware", "D:/VMs/A.vmx", "A");
  source.VmxPath = "D:\\VMs\\A.vmx";
  source.Mac = "00:50:56:3F:00:10";
  source.LanIP = "ignored";
  // The rule with a blank VM ID ("  " → "9") and the rule for "other" have no effect on the row.
  const std::vector<contracts::VMRule> rules = {
      {" d:/vms/a.vmx ", "1"}, {"  ", "9"}, {"D:/VMS/A.VMX", " 2 "}, {"other", "3"}};
  const std::map<std::string, std::string> plan = {{"D:/VMs/A.vmx", "192.168.170.10"}, {"d:/vms/a.vmx", "wrong"}};
  GatewayVerdict gateway;
  gateway.configured = true;
  gateway.ready = true;
  gateway.probeReady = true;

  const std::vector<contracts::VMStatusEntry> rows = BuildStatus(std::vector{source}, {}, rules, plan, gateway);
  ASSERT_EQ(rows.size(), 1u);
  contracts::VMStatusEntry want;
  want.ID = "D:/VMs/A.vmx";
  want.Name = "A";
  want.Provider = "vmware";
  want.VmxPath = "D:\\VMs\\A.vmx";
  want.Mac = "00:50:56:3F:00:10";
  want.LanIP = "192.168.170.10";
  want.NodeID = "2";  // the later rule, trimmed; the VM's ID is matched lower-cased
  want.Online = true;
  want.State = "已代理";
  want.GatewayIntercepted = true;
  want.NetworkOK = true;
  want.NetworkMessage = "成功";
  EXPECT_EQ(rows[0], want);
}

// In this table, a GatewayVerdict is written by position: configured, ready, probeReady, a fourth
// flag, a detail string, then a summary string. The cases show the order in which states win. A VM
// that is not running gives "已停止" with pid 0. After that, a blank node gives "未分配节点", and a
// gateway that is not configured gives "网关未配置". A gateway that is not ready gives "网关未就绪". Then
// either probeReady or the fourth flag gives "已代理", and otherwise the state is "已连接".
TEST(BuildStatus, StateAndNetworkMessagePerVerdict) {
  struct {
    const char* name;
    std::string status;
    std::string nodeID;
    GatewayVerdict gateway;
    std::string wantState;
    std::int32_t wantPid;
    bool wantIntercepted;
    bool wantNetworkOK;
    std::string wantMessage;
  } cases[] = {
      {"Stopped", "已停止", "1", {true, true, true, false, "", ""}, "已停止", 0, false, true, "成功"},
      {"RunIsNotRunning", "运行", "1", {true, true, true, false, "", ""}, "已停止", 0, false, true, "成功"},
      {"StoppedNotConfigured", "已停止", "", {false, false, false, false, "", ""}, "已停止", 0, false, false, "失败"},
      {"NoNode", "运行中", "", {true, true, true, false, "", ""}, "未分配节点", 30, false, true, "成功"},
      {"NotConfigured", "运行中", "1", {false, true, true, true, "d", "s"}, "网关未配置", 30, false, false, "失败"},
      {"ProbeReady", "运行中", "1", {true, true, true, false, "", "2 条路由"}, "已代理", 30, true, true,
       "成功；2 条路由"},
      {"ForwardingSeen", "运行中", "1", {true, true, false, true, "", ""}, "已代理", 30, true, true, "成功"},
      {"ReadyButNeither", "运行中", "1", {true, true, false, false, "", ""}, "已连接", 30, false, true, "成功"},
      {"NotReadyBlankDetail", "运行中", "1", {true, false, true, true, " \t　", "s"}, "网关未就绪", 30, false, false,
       "失败：探针未通过"},
      {"NotReadyDetailUntrimmed", "运行中", "1", {true, false, false, false, " 端口 53 不通 ", ""}, "网关未就绪", 30,
       false, false, "失败： 端口 53 不通 "},
  };
  for (const auto& c : cases) {
    // The one rule is keyed by the VM's ID, so the case's nodeID decides the node, and an empty
    // nodeID leaves it blank.
    const std::vector<contracts::VMRule> rules = {{"d:/vms/win10/win10.vmx", c.nodeID}};
    const std::vector<contracts::VMStatusEntry> rows =
        BuildStatus(std::vector{vm("vmware", "d:/vms/win10/win10.vmx", "Win10", c.status)}, kProcesses, rules, {},
                    c.gateway);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].State, c.wantState) << c.name;
    // Online is expected to be true in every state except "已停止", gateway failures included.
    EXPECT_EQ(rows[0].Online, c.wantState != "已停止") << c.name;
    EXPECT_EQ(rows[0].Pid, c.wantPid) << c.name;
    EXPECT_EQ(rows[0].GatewayIntercepted, c.wantIntercepted) << c.name;
    EXPECT_EQ(rows[0].NetworkOK, c.wantNetworkOK) << c.name;
    EXPECT_EQ(rows[0].NetworkMessage, c.wantMessage) << c.name;
    EXPECT_EQ(rows[0].NodeID, c.nodeID) << c.name;
  }
}

// Rows keep the input order without sorting ("b" before "a"), and a repeated ID still gets its own
// row.
TEST(BuildStatus, OneRowPerVMInOrder) {
  const std::vector<contracts::VMInstance> vms = {vm("vmware", "b", "b"), vm("hyperv", "a", "a", "已停止"),
                                                  vm("vmware", "b", "b again")};
  const std::vector<contracts::VMStatusEntry> rows = BuildStatus(vms, {}, {}, {}, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Name, "b");
  EXPECT_EQ(rows[1].Name, "a");
  EXPECT_EQ(rows[2].Name, "b again");
  // With no VMs there are no rows, whatever processes are given.
  EXPECT_TRUE(BuildStatus({}, kProcesses, {}, {}, {}).empty());
}

TEST(CountMissingNodes, CountsRulesWhoseNodeIsBlank) {
  struct Case {
    std::vector<contracts::VMRule> rules;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{{"a", "1"}, {"b", "2"}}, 0},
      {{{"a", ""}, {"b", " "}, {"c", "\t\r\n"}, {"d", "3"}}, 3},
      // A blank VM ID does not matter: only the node is looked at.
      {{{"", ""}, {" ", "4"}}, 1},
  };
  // Each failure is labelled with the case's rule count, since the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(CountMissingNodes(c.rules), c.want) << c.rules.size();
}

}  // namespace
}  // namespace talvex::vm
