// The guest configuration: the address plan and its prefix shapes, the MAC of an address, every
// outcome of one VM, the run over all VMs with its DHCP restart, the tool check, and the ARP
// resolution of guest addresses (order, one ask per address, concurrency).
#include "vm/guest_network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "vm/detail/dhcp_reservation.hpp"
#include "vm/detail/guest_address.hpp"
#include "vm/guest_host.hpp"

namespace talvex::vm {
namespace {

using test::GuestHost;

// Builds a stopped VMware instance whose Name copies its ID. An empty vmx or lanIP stands for no
// .vmx path or no earlier address.
contracts::VMInstance vmwareVM(std::string id, std::string vmx = "", std::string lanIP = "") {
  contracts::VMInstance vm;
  vm.ID = std::move(id);
  vm.Name = vm.ID;
  vm.Provider = "vmware";
  vm.Status = "已停止";
  vm.VmxPath = std::move(vmx);
  vm.LanIP = std::move(lanIP);
  return vm;
}

// The same instance with only Provider swapped, so it has no .vmx path and keeps the stopped
// status.
contracts::VMInstance otherVM(std::string id, std::string provider) {
  contracts::VMInstance vm = vmwareVM(std::move(id));
  vm.Provider = std::move(provider);
  return vm;
}

// Valid addresses in the prefix are kept first: b's trimmed .7 and g's .2. d is in another /24, e
// holds the reserved .1, and f repeats the .7 that b claimed earlier, so all three are refilled.
// Filling runs in input order from .2, skipping held addresses: a .3, c .4, d .5, e .6, f .8.
TEST(PlanVMIPs, KeepsValidAddressesAndFillsFromTwo) {
  const std::vector<contracts::VMInstance> vms = {
      vmwareVM("a"), vmwareVM("b", "", " 192.168.80.7 "), vmwareVM("c"), vmwareVM("d", "", "192.168.81.9"),
      vmwareVM("e", "", "192.168.80.1"), vmwareVM("f", "", "192.168.80.7"), vmwareVM("g", "", "192.168.80.2"),
  };
  const std::map<std::string, std::string> want = {
      {"a", "192.168.80.3"}, {"b", "192.168.80.7"}, {"c", "192.168.80.4"}, {"d", "192.168.80.5"},
      {"e", "192.168.80.6"}, {"f", "192.168.80.8"}, {"g", "192.168.80.2"},
  };
  EXPECT_EQ(PlanVMIPs(vms, " 192.168.80. "), want);
}

// An accepted prefix is three numeric parts, each at most 255, after trimming spaces and one
// trailing dot. Two or four parts, an empty part, a minus sign, letters or 300 give an empty plan
// rather than an error.
TEST(PlanVMIPs, PrefixShapes) {
  const std::vector<contracts::VMInstance> vms = {vmwareVM("a")};
  const struct {
    const char* prefix;
    const char* want;  // "" for an empty plan
  } cases[] = {
      {"192.168.80", "192.168.80.2"}, {" 10.0.0. ", "10.0.0.2"}, {"", ""},           {"192.168", ""},
      {"a.b.c", ""},                  {"192.168.300", ""},        {"192.168.80..", ""}, {"192.168.80.1", ""},
      {"1.2.-3", ""},                 {"1.2.3 ", "1.2.3.2"},      {"1..3", ""},
  };
  for (const auto& c : cases) {
    const auto plan = PlanVMIPs(vms, c.prefix);
    if (std::string(c.want).empty()) {
      EXPECT_TRUE(plan.empty()) << c.prefix;
    } else {
      EXPECT_EQ(plan, (std::map<std::string, std::string>{{"a", c.want}})) << c.prefix;
    }
  }
}

// Host parts run from .2 to .254, which is 253 addresses: vm0 takes .2 and vm252 takes .254. From
// vm253 on, a VM has no plan entry at all.
TEST(PlanVMIPs, VMsBeyondTheFreeAddressesGetNone) {
  std::vector<contracts::VMInstance> vms;
  for (int i = 0; i < 260; ++i) vms.push_back(vmwareVM("vm" + std::to_string(i)));
  const auto plan = PlanVMIPs(vms, "192.168.80");
  EXPECT_EQ(plan.size(), 253u);
  EXPECT_EQ(plan.at("vm252"), "192.168.80.254");
  EXPECT_FALSE(plan.contains("vm253"));
}

// In these cases the fourth byte is the third octet modulo 64 (170 gives 2A, 80 gives 10), and the
// fourth octet fills the last two bytes (254 gives 00:FE, 300 gives 01:2C). A part that is not a
// number counts as 0, and a wrong count of parts gives 00:00:01.
TEST(VMMac, FromAddress) {
  const struct {
    const char* address;
    const char* mac;
  } cases[] = {
      {"192.168.170.5", "00:50:56:2A:00:05"}, {"192.168.80.254", "00:50:56:10:00:FE"},
      {"1.2.3", "00:50:56:00:00:01"},         {"1.2.3.4.5", "00:50:56:00:00:01"},
      {"1.2.x.300", "00:50:56:00:01:2C"},      {"1.2.63.y", "00:50:56:3F:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::vmMacForIP(c.address), c.mac) << c.address;
}

// Each VM gets the MAC of its planned address and loses its LanIP. core::PlanLanIPs then rebuilds
// the same plan, c's kept .40 included, so the MAC alone carries the address back.
TEST(VMMac, AConfiguredVMMapsBackToItsPlannedAddress) {
  std::vector<contracts::VMInstance> vms = {vmwareVM("a"), vmwareVM("b"), vmwareVM("c", "", "192.168.80.40")};
  const auto plan = PlanVMIPs(vms, "192.168.80");
  for (contracts::VMInstance& vm : vms) {
    vm.Mac = detail::vmMacForIP(plan.at(vm.ID));
    vm.LanIP.clear();
  }
  EXPECT_EQ(core::PlanLanIPs(vms, "192.168.80"), plan);
}

constexpr char kConf[] =
    "subnet 192.168.80.0 netmask 255.255.255.0 {\n"
    "    range 192.168.80.128 192.168.80.254;\n"
    "}\n";

class ApplyOne : public ::testing::Test {
 protected:
  void SetUp() override {
    vmx_ = guest_.vmx("web");
    // The card starts on NAT with no vnet, address type or address. These are the values
    // ReadBackFailures reports when the rewrite is not seen.
    test::FakeHost::Write(vmx_, "ethernet0.present = \"TRUE\"\nethernet0.connectionType = \"nat\"\n");
    guest_.WriteDhcpConf(kConf);
  }
  VMNetworkOutcome apply(const contracts::VMInstance& vm, const std::string& ip = "192.168.80.2") {
    // Uses VMnet 2 unless a test calls ApplyVMNetwork itself.
    return ApplyVMNetwork(system(), vm, ip, 2);
  }
  // The system, with reads of `stale` answering its first content whatever was written since.
  System system() {
    System system = guest_.system();
    if (!stale_.empty()) {
      // The cache sits in a shared_ptr so every copy of the callable shares it. The first
      // successful read of stale_ fixes the answer, so later reads miss what was written and the
      // read-back check fails. Failed reads and other paths pass straight through.
      auto inner = system.readFile;
      auto first = std::make_shared<std::optional<std::string>>();
      system.readFile = [inner, first, stale = stale_](std::string_view path) -> contracts::Result<std::string> {
        auto text = inner(path);
        if (path != stale || !text.ok()) return text;
        if (!*first) *first = *text;
        return **first;
      };
    }
    return system;
  }

  GuestHost guest_;
  std::string vmx_;
  std::string stale_;
};

TEST_F(ApplyOne, VMwareSucceedsThenSkipsRepeats) {
  const contracts::VMInstance vm = vmwareVM("web", vmx_);
  EXPECT_EQ(apply(vm), (VMNetworkOutcome{true,
                                         "网卡已切到 VMnet2（MAC 00:50:56:10:00:02，已回读校验），已预约局域网 IP "
                                         "192.168.80.2（MAC 00:50:56:10:00:02），已回读校验"}));
  const std::string vmxAfter = guest_.Read(vmx_);
  const std::string confAfter = guest_.Read(guest_.dhcpConf());
  // Cleared so the empty check below covers only the second apply.
  guest_.replaced.clear();
  contracts::VMInstance running = vm;
  running.Status = "运行中";
  // A running status does not stop the repeat from being reported as already configured, and
  // nothing is replaced.
  EXPECT_EQ(apply(running), (VMNetworkOutcome{true, "已配置（VMnet2，跳过重复配置）"}));
  EXPECT_TRUE(guest_.replaced.empty());
  EXPECT_EQ(guest_.Read(vmx_), vmxAfter);
  EXPECT_EQ(guest_.Read(guest_.dhcpConf()), confAfter);
  // VMnet 0 counts as 1: the card is switched again.
  EXPECT_TRUE(ApplyVMNetwork(system(), vm, "192.168.80.2", 0).Message.starts_with("网卡已切到 VMnet1（"));
}

// Three ways to count as running, each refused before any file is replaced or written: a status
// text, a vmrun list line naming the .vmx in other case with backslashes and padding, and a
// VirtualBox running-list line.
TEST_F(ApplyOne, RefusesRunningVMsBeforeAnyChange) {
  const std::string refused = "虚拟机运行中：请先关机，再点「一键配置虚拟机IP」（节点已保留，网卡未修改）";
  contracts::VMInstance byStatus = vmwareVM("web", vmx_);
  byStatus.Status = "powered on";
  EXPECT_EQ(apply(byStatus), (VMNetworkOutcome{false, refused}));

  // vmrun answers only the scan's own list command, with the path in other case and backslashes.
  guest_.host.InstallVmrun();
  guest_.host.runner->Answer(test::kVmrun, test::kVmrunList, "Total running VMs: 1\r\n\"" + vmx_ + "\"\r\n");
  contracts::VMInstance listed = vmwareVM("web", vmx_);
  std::string spelled = vmx_;
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  listed.VmxPath = " " + contracts::ToUpperASCII(spelled) + " ";
  EXPECT_EQ(apply(listed), (VMNetworkOutcome{false, refused}));
  EXPECT_TRUE(guest_.replaced.empty());
  EXPECT_TRUE(guest_.written.empty());
  // Every recorded vmrun call is the list command, so the refusal ran nothing else.
  for (const test::ScriptedRun& run : guest_.host.runner->runs()) EXPECT_EQ(run.arguments, test::kVmrunList);

  guest_.host.InstallVBoxManage();
  // The line carries both the box's ID and its name, which the VM spells with other case and
  // spaces. No modifyvm may follow.
  guest_.host.runner->Answer(test::kVBoxManage, test::kListRunning, "\"My Box\" {0a1b2c3d-0000-1111-2222-333344445555}\n");
  contracts::VMInstance box = otherVM("0a1b2c3d-0000-1111-2222-333344445555", "virtualbox");
  box.Name = " my box ";
  EXPECT_EQ(apply(box), (VMNetworkOutcome{false, refused}));
  for (const test::ScriptedRun& run : guest_.host.runner->runs()) EXPECT_NE(run.arguments.front(), "modifyvm");
}

TEST_F(ApplyOne, ListFailuresCountAsNotRunning) {
  guest_.host.InstallVmrun();
  // The list answer names the .vmx but reports failure, so its output is ignored and apply goes on
  // to succeed.
  guest_.host.runner->Answer(test::kVmrun, test::kVmrunList, "\"" + vmx_ + "\"\r\n", false);
  EXPECT_TRUE(apply(vmwareVM("web", vmx_)).OK);
}

// The VirtualBox case lists running VMs (none), then host-only adapters, and points NIC 1 at the
// first adapter, vboxnet0, through modifyvm.
TEST_F(ApplyOne, Outcomes) {
  guest_.host.InstallVBoxManage();
  guest_.host.runner->Answer(test::kVBoxManage, test::kListRunning, "");
  guest_.host.runner->Answer(test::kVBoxManage, {"list", "hostonlyifs"}, "Name: vboxnet0\n");
  guest_.host.runner->Answer(test::kVBoxManage, {"modifyvm", "box", "--nic1", "hostonly", "--hostonlyadapter1", "vboxnet0"},
                             "");
  const struct {
    const char* name;
    contracts::VMInstance vm;
    std::string ip;
    VMNetworkOutcome want;
  } cases[] = {
      {"NoPlan", vmwareVM("web", vmx_), "  ", {false, "没有为该虚拟机规划到局域网 IP（网段未确定）"}},
      {"HyperV",
       otherVM("h", "hyperv"),
       "192.168.80.2",
       {false, "Hyper-V 虚拟机不支持自动改网卡，请在 Hyper-V 管理器里手工挂接 host-only 虚拟交换机"}},
      {"VirtualBox", otherVM("box", "virtualbox"), "192.168.80.2", {true, "网卡已设为 host-only（vboxnet0）"}},
      {"NoVmx", vmwareVM("web"), "192.168.80.2", {false, "找不到该虚拟机的 .vmx 文件，无法改网卡"}},
      {"UnreadableVmx",
       vmwareVM("web", guest_.vmx("gone")),
       "192.168.80.2",
       {false, "写 .vmx 失败：读取 .vmx 失败：open " + guest_.vmx("gone") + ": denied"}},
      {"NoSubnetBlock",
       vmwareVM("web", vmx_),
       "192.168.90.2",
       {false, "DHCP 预约未写入：找不到包含 192.168.90.2 的 vmnet 子网段"}},
  };
  // Made unreadable before the loop, so the fake's read fails with "denied", which appears wrapped
  // inside the write error.
  guest_.host.unreadable.insert(guest_.vmx("gone"));
  for (const auto& c : cases) EXPECT_EQ(apply(c.vm, c.ip), c.want) << c.name;

  // PROGRAMDATA now names a folder without vmnetdhcp.conf. The card switch still completes and
  // reads back, then the reservation fails, quoting the path built from that variable, and the
  // outcome is a failure.
  guest_.programDataVariable = "C:\\ProgramData";
  EXPECT_EQ(apply(vmwareVM("web", vmx_)),
            (VMNetworkOutcome{false,
                              "网卡已切到 VMnet2 并回读通过，但 DHCP 预约失败：未找到 VMware 的 vmnetdhcp.conf"
                              "（C:\\ProgramData\\VMware\\vmnetdhcp.conf）"}));
}

TEST_F(ApplyOne, ReadBackFailures) {
  // The .vmx read-back returns the original text, so all four keys are reported in one message
  // joined by '；', each with its read value and the expected one.
  stale_ = vmx_;
  EXPECT_EQ(apply(vmwareVM("web", vmx_)),
            (VMNetworkOutcome{false,
                              "回读 .vmx 校验不一致：ethernet0.connectionType=\"nat\"（期望 \"custom\"）；"
                              "ethernet0.vnet=\"\"（期望 \"VMnet2\"）；ethernet0.addressType=\"\"（期望 \"static\"）；"
                              "ethernet0.address=\"\"（期望 \"00:50:56:10:00:02\"）"}));
  // Now only the conf read-back is stale: the .vmx passes, and the missing fixed-address entry for
  // the VM's MAC fails the outcome.
  stale_ = guest_.dhcpConf();
  EXPECT_EQ(apply(vmwareVM("web", vmx_)),
            (VMNetworkOutcome{false,
                              "DHCP 预约回读校验失败：vmnetdhcp.conf 中找不到 MAC 00:50:56:10:00:02 的 fixed-address 预约"}));
}

class ConfigureAll : public ::testing::Test {
 protected:
  // Two VMware VMs with a minimal .vmx and one Hyper-V VM. The wall clock is fixed so ConfiguredAt
  // can be compared exactly.
  void SetUp() override {
    guest_.WriteDhcpConf(kConf);
    for (const char* name : {"a", "b"}) {
      test::FakeHost::Write(guest_.vmx(name), "ethernet0.present = \"TRUE\"\n");
      vms_.push_back(vmwareVM(name, guest_.vmx(name)));
    }
    vms_.push_back(otherVM("h", "hyperv"));
    guest_.wallClock = contracts::Time{1700000000000000000, 28800};
  }
  GuestHost guest_;
  std::vector<contracts::VMInstance> vms_;
};

// The plan covers all three VMs, Hyper-V included, although that VM fails. The second run skips
// both VMware VMs, replaces nothing and passes the gateway error through as text, yet still
// restarts DHCP. Two starts over both runs means one start per run, because VMnetDHCP starts at
// the first try.
TEST_F(ConfigureAll, TwiceTheSecondWritesNothingAndStillRestartsDhcp) {
  test::ScriptDhcpRestart(*guest_.host.runner);
  const VMNetworksResult first = ConfigureVMNetworks(guest_.system(), vms_, "192.168.80", 2, std::nullopt);
  EXPECT_EQ(first.OKCount, 2);
  EXPECT_EQ(first.DHCPNote, "已重启 VMware DHCP 服务，IP 预约已生效。");
  EXPECT_EQ(first.Plan, (std::map<std::string, std::string>{{"a", "192.168.80.2"}, {"b", "192.168.80.3"}, {"h", "192.168.80.4"}}));
  EXPECT_EQ(first.VMnetID, 2);
  EXPECT_EQ(first.Subnet, "192.168.80");
  EXPECT_EQ(first.GatewayErr, "");
  EXPECT_EQ(first.Results.at("a").ConfiguredAt, guest_.wallClock);
  EXPECT_FALSE(first.Results.at("h").OK);
  const std::size_t replacedAfterFirst = guest_.replaced.size();
  EXPECT_EQ(replacedAfterFirst, 4u);

  const VMNetworksResult second =
      ConfigureVMNetworks(guest_.system(), vms_, "192.168.80.", 2, contracts::Error("host-only adapter missing"));
  EXPECT_EQ(second.OKCount, 2);
  EXPECT_EQ(second.Results.at("a").Message, "已配置（VMnet2，跳过重复配置）");
  EXPECT_EQ(second.Results.at("b").Message, "已配置（VMnet2，跳过重复配置）");
  EXPECT_EQ(second.GatewayErr, "host-only adapter missing");
  EXPECT_EQ(guest_.replaced.size(), replacedAfterFirst);
  std::size_t starts = 0;
  for (const test::ScriptedRun& run : guest_.host.runner->runs()) {
    starts += run.program == test::kSc && run.arguments.front() == "start" ? 1 : 0;
  }
  EXPECT_EQ(starts, 2u);
}

// Both service names fail to start, and the reason quoted is the second name's. VMware VMs that
// had succeeded become failures with that reason appended. novmx and h keep their own messages,
// leaving OKCount at 0.
TEST_F(ConfigureAll, FailedRestartTurnsVMwareSuccessesIntoFailures) {
  test::ScriptDhcpRestart(*guest_.host.runner, false);
  vms_.push_back(vmwareVM("novmx"));
  const VMNetworksResult result = ConfigureVMNetworks(guest_.system(), vms_, "192.168.80", 2, std::nullopt);
  const std::string why = "sc start VMware DHCP Service 失败：[SC] StartService FAILED 1060";
  EXPECT_EQ(result.DHCPNote, "VMware DHCP 服务重启失败，IP 预约尚未生效：" + why);
  EXPECT_EQ(result.OKCount, 0);
  EXPECT_FALSE(result.Results.at("a").OK);
  EXPECT_TRUE(result.Results.at("a").Message.ends_with("已回读校验（但 VMware DHCP 服务重启失败，预约未生效：" + why + "）"));
  EXPECT_EQ(result.Results.at("novmx").Message, "找不到该虚拟机的 .vmx 文件，无法改网卡");
  EXPECT_EQ(result.Results.at("h").Message,
            "Hyper-V 虚拟机不支持自动改网卡，请在 Hyper-V 管理器里手工挂接 host-only 虚拟交换机");
}

// With no VMware VM there is no restart: no tool runs at all and DHCPNote stays empty.
TEST_F(ConfigureAll, WithoutVMwareVMsNoRestart) {
  const std::vector<contracts::VMInstance> vms = {otherVM("h", "hyperv")};
  const VMNetworksResult result = ConfigureVMNetworks(guest_.system(), vms, "192.168.80", 2, std::nullopt);
  EXPECT_EQ(result.DHCPNote, "");
  EXPECT_TRUE(guest_.host.runner->runs().empty());
}

// The restart is scripted, yet no bad prefix leads to any replace or write, and VM a gets the
// no-plan message each time.
TEST_F(ConfigureAll, ABadPrefixFailsEveryVMAndTouchesNoFile) {
  test::ScriptDhcpRestart(*guest_.host.runner);
  for (const char* prefix : {"192.168", "a.b.c", "192.168.300"}) {
    const VMNetworksResult result = ConfigureVMNetworks(guest_.system(), vms_, prefix, 2, std::nullopt);
    EXPECT_TRUE(result.Plan.empty()) << prefix;
    EXPECT_EQ(result.OKCount, 0) << prefix;
    EXPECT_EQ(result.Results.at("a").Message, "没有为该虚拟机规划到局域网 IP（网段未确定）") << prefix;
  }
  EXPECT_TRUE(guest_.replaced.empty());
  EXPECT_TRUE(guest_.written.empty());
}

// Either tool alone is enough. installed is cleared so the last check sees vmrun without
// VBoxManage.
TEST(VirtualizationReady, EitherTool) {
  GuestHost guest;
  EXPECT_EQ(VirtualizationReady(guest.system()),
            (VMNetworkOutcome{false,
                              "未安装虚拟化组件：找不到 vmrun.exe（VMware Workstation/Player）与 VBoxManage.exe"
                              "（VirtualBox）。请安装 VMware Workstation 后重启本软件，或改用 VirtualBox。"}));
  guest.host.InstallVBoxManage();
  EXPECT_TRUE(VirtualizationReady(guest.system()).OK);
  guest.host.installed.clear();
  guest.host.InstallVmrun();
  EXPECT_TRUE(VirtualizationReady(guest.system()).OK);
}

contracts::VMInstance withMac(std::string id, std::string mac) {
  contracts::VMInstance vm = vmwareVM(std::move(id));
  vm.Mac = std::move(mac);
  return vm;
}

TEST(ResolveVMIPs, OrderOneAskPerAddressAndNeverZero) {
  GuestHost guest;
  const platform::MacAddress first = {0x00, 0x50, 0x56, 0x2a, 0x00, 0x05};
  guest.Answers("10.1.0.9", first);
  guest.Answers("10.1.0.5", first);
  // a, b and c parse from dashes, padded lower-case colons and dotted groups, and a and c share
  // one MAC. bad's five-byte MAC does not parse.
  const std::vector<contracts::VMInstance> vms = {
      withMac("resolve-order-a", "00-50-56-2A-00-05"), withMac("resolve-order-b", " 00:50:56:2a:00:07 "),
      withMac("resolve-order-bad", "00:50:56:2a:00"), withMac("resolve-order-c", "0050.562a.0005")};
  const std::map<std::string, std::string> plan = {{"resolve-order-a", "10.1.0.9"},
                                                   {"resolve-order-b", "0.0.0.0"},
                                                   {"resolve-order-c", "10.1.0.5"},
                                                   {"resolve-order-bad", "not-an-ip"},
                                                   {"x", ""}};
  auto found = ResolveVMIPs(guest.system(), vms, plan);
  // The planned address comes before the pool: c finds its own, a its own.
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"resolve-order-a", "10.1.0.9"}, {"resolve-order-c", "10.1.0.5"}}));
  std::vector<std::string> asked = guest.Asked();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"10.1.0.5", "10.1.0.9"}));

  // Last seen first: a was seen at .9, even when its plan now says .5.
  const std::map<std::string, std::string> moved = {{"resolve-order-a", "10.1.0.5"}, {"resolve-order-c", "10.1.0.9"}};
  found = ResolveVMIPs(guest.system(), vms, moved);
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"resolve-order-a", "10.1.0.9"}, {"resolve-order-c", "10.1.0.5"}}));
  // The second call adds two more asks, so addresses are asked again on every call.
  EXPECT_EQ(guest.Asked().size(), 4u);

  // Without its plan entry a VM is found in the pool.
  const std::vector<contracts::VMInstance> unplanned = {withMac("resolve-order-pool", "00:50:56:2A:00:05")};
  found = ResolveVMIPs(guest.system(), unplanned, {{"z", "10.1.0.5"}});
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"resolve-order-pool", "10.1.0.5"}}));
}

// An empty MAC leaves nothing to match, so even a planned address is not asked.
TEST(ResolveVMIPs, NoValidMacAsksNothing) {
  GuestHost guest;
  const std::vector<contracts::VMInstance> vms = {withMac("resolve-none", "")};
  EXPECT_TRUE(ResolveVMIPs(guest.system(), vms, {{"resolve-none", "10.1.0.2"}}).empty());
  EXPECT_TRUE(guest.Asked().empty());
}

TEST(ResolveVMIPs, SilentAddressesAreAskedSideBySide) {
  GuestHost guest;
  guest.silentDelay = std::chrono::milliseconds(200);
  std::vector<contracts::VMInstance> vms;
  std::map<std::string, std::string> plan;
  for (int i = 0; i < 100; ++i) {
    const std::string id = "resolve-silent-" + std::to_string(i);
    // Each MAC comes from the VM's own planned address and no ARP answer is set, so all 100 asks
    // stay silent for 200 ms.
    vms.push_back(withMac(id, detail::vmMacForIP("10.2.0." + std::to_string(i + 2))));
    plan[id] = "10.2.0." + std::to_string(i + 2);
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(ResolveVMIPs(guest.system(), vms, plan).empty());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(guest.Asked().size(), 100u);
  // At most 64 at once gives ceil(100/64) = 2 rounds, about 400 ms. Serial asks would take 100 ×
  // 200 ms = 20 s. A peak of at least 32 shows the asks really overlapped.
  EXPECT_LE(guest.peakInFlight.load(), 64);
  EXPECT_GE(guest.peakInFlight.load(), 32);
  // Two rounds of 200 ms, not a hundred.
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace talvex::vm
