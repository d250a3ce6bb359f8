// The gateway's host changes over a scripted host: the firewall rules' exact netsh arguments and
// failures, and the forwarding check's outcomes, Windows 7's path included.
#include "vmgw/host_changes.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_host.hpp"

namespace talvex::vmgw {
namespace {

using testing::ranFailing;
using testing::ranOK;
using testing::ScriptedHost;
using testing::ToolCall;

// Appears in each add rule as localip=192.168.170.1.
constexpr IPv4 kFirewallGateway{192, 168, 170, 1};

// The exact netsh calls expected for a given remote range. For each rule, a delete by name comes
// before the add, and the TCP rule (port 7780) is handled before the UDP rule (port 53).
std::vector<ToolCall> firewallCalls(const std::string& range) {
  const auto add = [&](const char* name, const char* protocol, const char* port) {
    return ToolCall{"netsh.exe",
                    {"advfirewall", "firewall", "add", "rule", std::string("name=") + name, "dir=in", "action=allow",
                     std::string("protocol=") + protocol, "localip=192.168.170.1", "remoteip=" + range,
                     std::string("localport=") + port, "profile=any", "enable=yes"}};
  };
  const auto remove = [](const char* name) {
    return ToolCall{"netsh.exe", {"advfirewall", "firewall", "delete", "rule", std::string("name=") + name}};
  };
  return {remove("TALVEX-VMGW-TCP"), add("TALVEX-VMGW-TCP", "TCP", "7780"), remove("TALVEX-VMGW-UDP"),
          add("TALVEX-VMGW-UDP", "UDP", "53")};
}

// Every subnet text that parses gives one well-formed range.
class FirewallRulesSubnet : public ::testing::TestWithParam<const char*> {};

TEST_P(FirewallRulesSubnet, DeleteThenAddEachRuleWithTheRangeFromTheParsedOctets) {
  ScriptedHost host;
  std::vector<std::string> lines;
  const std::optional<SubnetPrefix> subnet = parseSubnetPrefix(GetParam());
  ASSERT_TRUE(subnet);
  // The callback receives one line per rule written. Here, with no scripted failures, that means
  // both rules.
  const contracts::Status done = ensureFirewallRules(host.setup(), kFirewallGateway, *subnet, 7780, 53,
                                                     [&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(host.calls(), firewallCalls("192.168.170.0/24"));
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "防火墙规则已写入：TALVEX-VMGW-TCP（TCP 7780，192.168.170.1 ← 192.168.170.0/24）",
                         "防火墙规则已写入：TALVEX-VMGW-UDP（UDP 53，192.168.170.1 ← 192.168.170.0/24）"));
}

// Each text must be accepted by parseSubnetPrefix; the ASSERT inside the test checks this first.
INSTANTIATE_TEST_SUITE_P(Texts, FirewallRulesSubnet,
                         ::testing::Values("192.168.170", "192.168.170.", " 192.168.170 ", "192.168.170.0",
                                           "192.168.170.77.9", "192.168.0170"));

// Which add calls fail, the error expected back, and how many rules end up logged as written.
struct FirewallFailureCase {
  const char* name;
  bool tcpFails;
  bool udpFails;
  const char* wantError;  // null: success
  int wantLines;          // rules logged as written
};

class FirewallRulesFailure : public ::testing::TestWithParam<FirewallFailureCase> {};

// Every delete fails as if no rule matched. That must not count as an error, since
// DeletesFailingOnly expects success. The returned error is "rule name: exit status 1 " followed
// by the trimmed tool output: "  denied tcp\r\n" becomes "denied tcp".
TEST_P(FirewallRulesFailure, AFailingRuleDoesNotStopTheOtherAndTheLastFailureIsReturned) {
  const FirewallFailureCase& c = GetParam();
  ScriptedHost host;
  host.answerWith([&](const ToolCall& call) {
    // In the calls built by firewallCalls, argument 2 is "delete" or "add" and argument 4 is
    // "name=...", which tells the two rules apart.
    if (call.arguments[2] == "delete") return ranFailing("No rules match the specified criteria.\r\n");
    const bool tcp = call.arguments[4] == "name=TALVEX-VMGW-TCP";
    if ((tcp && c.tcpFails) || (!tcp && c.udpFails)) {
      return ranFailing(tcp ? "  denied tcp\r\n" : "denied udp\n");
    }
    return ranOK("Ok.\r\n");
  });
  int written = 0;
  const contracts::Status done = ensureFirewallRules(host.setup(), kFirewallGateway, SubnetPrefix{192, 168, 170}, 7780, 53,
                                                     [&](const std::string&) { ++written; });
  // Four calls even when the TCP add fails: one failing rule does not stop the next.
  EXPECT_EQ(host.calls().size(), 4u) << "both rules are tried";
  EXPECT_EQ(written, c.wantLines);
  if (c.wantError == nullptr) {
    EXPECT_TRUE(done.ok());
  } else {
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message(), c.wantError);
  }
}

// BothFailLastWins expects the UDP error, so a later failure overwrites an earlier one, and
// wantLines counts only the adds that succeeded.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirewallRulesFailure,
    ::testing::Values(FirewallFailureCase{"DeletesFailingOnly", false, false, nullptr, 2},
                      FirewallFailureCase{"FirstFails", true, false, "TALVEX-VMGW-TCP: exit status 1 denied tcp", 1},
                      FirewallFailureCase{"SecondFails", false, true, "TALVEX-VMGW-UDP: exit status 1 denied udp", 1},
                      FirewallFailureCase{"BothFailLastWins", true, true, "TALVEX-VMGW-UDP: exit status 1 denied udp",
                                          0}),
    [](const ::testing::TestParamInfo<FirewallFailureCase>& info) { return std::string(info.param.name); });

// One scripted run of a kind: success with this output, or failure with it.
struct ToolRun {
  // When false, the scripted run fails with exit status 1 and this output.
  bool ok;
  const char* output;
};

// The scripted answers for each tool, the state string ensureIPv4Forwarding must return, its
// single log line, and the order of the tool runs.
struct ForwardingCase {
  const char* name;
  std::vector<ToolRun> reads;               // Get-NetIPInterface, one per query (the last repeats)
  ToolRun psSet;                              // Set-NetIPInterface
  ToolRun netshSet;                           // netsh interface ipv4 set interface
  std::vector<std::optional<bool>> table; // GetIpInterfaceEntry, one per read (the last repeats); none: fails
  const char* wantState;
  const char* wantLine;
  std::vector<const char*> wantRuns;      // "get", "set", "netsh" in order
};

class ForwardingCheck : public ::testing::TestWithParam<ForwardingCase> {};

// Each netsh or PowerShell call is checked against its exact command line and answered from the
// case. GetIpInterfaceEntry is scripted separately through readForwardingWith.
TEST_P(ForwardingCheck, ScriptedOutcomesGiveTheStateAndOneLine) {
  const ForwardingCase& c = GetParam();
  ScriptedHost host;
  std::size_t readsDone = 0;
  std::size_t tableDone = 0;
  std::vector<std::string> runs;
  // This maps a scripted run to a success or failure carrying its output.
  const auto outcome = [](const ToolRun& run) { return run.ok ? ranOK(run.output) : ranFailing(run.output); };
  host.answerWith([&](const ToolCall& call) {
    if (call.tool == "netsh.exe") {
      EXPECT_EQ(call.arguments, (std::vector<std::string>{"interface", "ipv4", "set", "interface", "7",
                                                          "forwarding=enable"}));
      runs.push_back("netsh");
      return outcome(c.netshSet);
    }
    EXPECT_EQ(call.tool, "powershell.exe");
    EXPECT_EQ(std::vector<std::string>(call.arguments.begin(), call.arguments.begin() + 3),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command"}));
    const std::string& script = call.arguments.at(3);
    // rfind with position 0 tests only whether the script starts with "Set-".
    if (script.rfind("Set-", 0) == 0) {
      EXPECT_EQ(script,
                "Set-NetIPInterface -InterfaceIndex 7 -AddressFamily IPv4 -Forwarding Enabled -ErrorAction Stop");
      runs.push_back("set");
      return outcome(c.psSet);
    }
    EXPECT_EQ(script, "(Get-NetIPInterface -InterfaceIndex 7 -AddressFamily IPv4).Forwarding");
    runs.push_back("get");
    // The index sticks at the last entry. With reads {kDisabled}, the read-back after a successful
    // set is also Disabled, which is how ReadBackStillDisabled arises.
    return outcome(c.reads[std::min(readsDone++, c.reads.size() - 1)]);
  });
  host.readForwardingWith([&](std::uint32_t ifIdx) -> contracts::Result<bool> {
    EXPECT_EQ(ifIdx, 7u);
    // With an empty table, every table read fails. Otherwise the index sticks at the last entry:
    // for Windows7, {false, true} gives false on the first read and true on the read-back.
    const std::optional<bool> read = c.table.empty() ? std::nullopt : c.table[std::min(tableDone++, c.table.size() - 1)];
    // This text shows up in the log after "GetIpInterfaceEntry=", so the tool name appears twice.
    if (!read) return contracts::Error("GetIpInterfaceEntry: 找不到元素。");
    return *read;
  });
  std::vector<std::string> lines;
  // The returned state is checked below, along with exactly one log line and the run order.
  const std::string state =
      ensureIPv4Forwarding(host.setup(), 7, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(state, c.wantState);
  EXPECT_THAT(lines, ::testing::ElementsAre(c.wantLine));
  // The run order shows the checks a path skips. For example, a failed first read leads to no set
  // at all.
  EXPECT_EQ(runs, std::vector<std::string>(c.wantRuns.begin(), c.wantRuns.end()));
}

// EnabledAtOnce scripts a lowercase "enabled\r\n" and still expects Enabled, so the read ignores
// case and trailing whitespace.
const ToolRun kEnabled{true, "Enabled\r\n"};
const ToolRun kDisabled{true, "Disabled\r\n"};
const ToolRun kNoCmdlet{false, "Get-NetIPInterface : 无法将“Get-NetIPInterface”项识别为 cmdlet\r\n"};
// A successful set with no output is enough; its output is not inspected.
const ToolRun kSetOK{true, ""};
const ToolRun kSetDenied{false, " 拒绝访问。\r\n"};
const ToolRun kNetshRefused{false, "The requested operation requires elevation.\r\n"};

// An enabled first read means no write. A failed PowerShell set falls back to netsh, and when both
// sets fail there is no read-back. When both reads fail, nothing is written and the state is the
// read-failure text. Whitespace-only PowerShell output counts as a failed read. In the Windows7
// case, both reads come from the table after PowerShell fails, and netsh does the setting.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ForwardingCheck,
    ::testing::Values(
        ForwardingCase{"EnabledAtOnce", {{true, "enabled\r\n"}}, kSetOK, kSetOK, {}, "Enabled",
                       "虚拟机网关：网卡 IPv4 转发已开启（InterfaceIndex=7），无需变更", {"get"}},
        ForwardingCase{"DisabledSetReadBack", {kDisabled, kEnabled}, kSetOK, kSetOK, {}, "Enabled",
                       "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=7，回读=Enabled）",
                       {"get", "set", "get"}},
        ForwardingCase{"PowerShellSetFailsNetshWorks", {kDisabled, kEnabled}, kSetDenied, kSetOK, {}, "Enabled",
                       "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=7，回读=Enabled）",
                       {"get", "set", "netsh", "get"}},
        ForwardingCase{"BothSetsFail", {kDisabled}, kSetDenied, kNetshRefused, {}, "Disabled",
                       "虚拟机网关：开启网卡 IPv4 转发失败（InterfaceIndex=7）：PowerShell=exit status 1 拒绝访问。；"
                       "netsh=exit status 1 The requested operation requires elevation.；VM 可能表现为有 IP、DNS 通但 "
                       "TCP 不通",
                       {"get", "set", "netsh"}},
        ForwardingCase{"ReadBackStillDisabled", {kDisabled}, kSetOK, kSetOK, {}, "Disabled",
                       "虚拟机网关：网卡 IPv4 转发设置后回读=\"Disabled\"（InterfaceIndex=7，err=<nil>），请检查权限/"
                       "网卡状态",
                       {"get", "set", "get"}},
        ForwardingCase{"ReadBackFails", {kDisabled, kNoCmdlet}, kSetOK, kSetOK, {std::nullopt}, "Disabled",
                       "虚拟机网关：网卡 IPv4 转发设置后回读=\"\"（InterfaceIndex=7，err=PowerShell=exit status 1 "
                       "Get-NetIPInterface : 无法将“Get-NetIPInterface”项识别为 cmdlet；GetIpInterfaceEntry="
                       "GetIpInterfaceEntry: 找不到元素。），请检查权限/网卡状态",
                       {"get", "set", "get"}},
        ForwardingCase{"QueryFailsEverywhere", {kNoCmdlet}, kSetOK, kSetOK, {std::nullopt}, "读取失败",
                       "虚拟机网关：读取网卡 IPv4 转发状态失败（InterfaceIndex=7）：PowerShell=exit status 1 "
                       "Get-NetIPInterface : 无法将“Get-NetIPInterface”项识别为 cmdlet；GetIpInterfaceEntry="
                       "GetIpInterfaceEntry: 找不到元素。；保持现状，不做写操作",
                       {"get"}},
        ForwardingCase{"EmptyPowerShellOutput", {{true, " \r\n"}}, kSetOK, kSetOK, {std::nullopt}, "读取失败",
                       "虚拟机网关：读取网卡 IPv4 转发状态失败（InterfaceIndex=7）：PowerShell=PowerShell 未返回 "
                       "Forwarding 状态；GetIpInterfaceEntry=GetIpInterfaceEntry: 找不到元素。；保持现状，不做写操作",
                       {"get"}},
        // Windows 7: no Get-NetIPInterface nor Set-NetIPInterface; the table reads, netsh sets.
        ForwardingCase{"Windows7", {kNoCmdlet}, {false, "Set-NetIPInterface : 无法识别\r\n"}, kSetOK,
                       {false, true}, "Enabled",
                       "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=7，回读=Enabled）",
                       {"get", "set", "netsh", "get"}},
        ForwardingCase{"Windows7AlreadyOn", {kNoCmdlet}, kSetOK, kSetOK, {true}, "Enabled",
                       "虚拟机网关：网卡 IPv4 转发已开启（InterfaceIndex=7），无需变更", {"get"}}),
    [](const ::testing::TestParamInfo<ForwardingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::vmgw
