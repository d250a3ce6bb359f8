// The guest configuration on Windows (Wine in the win64 build) with the system's runner and fake
// vmrun, VBoxManage and sc: configured twice on fixture files, and a running VirtualBox VM refused
// before VBoxManage changes anything. The install keys are answered by the registry seam, so the
// machine's registry is left alone.
#include "vm/guest_network.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "support/fake_tool.hpp"
#include "support/temp_folder.hpp"

namespace talvex::vm {
namespace {

using talvex::test::FakeStep;

// Fixture vmnetdhcp.conf with CRLF line endings. It holds a subnet block with a range and no host
// entries, so the first run has to add the reservation. It is also the exact text the .talvex-bak
// backup must hold afterwards.
constexpr char kConf[] =
    "subnet 192.168.80.0 netmask 255.255.255.0 {\r\n"
    "    range 192.168.80.128 192.168.80.254;\r\n"
    "}\r\n";

// Fake vmrun, VBoxManage and sc are planted in one tool folder, and a temporary data folder stands
// in for %PROGRAMDATA%. system() points the registry and environment seams at both, so no real
// install or machine-wide file is touched.
class WinGuestNetwork : public ::testing::Test {
 protected:
  // Only the argument lists below get scripted output. sc query reports STOPPED on its first
  // answer, so a DHCP restart goes straight from stop to start without polling again.
  void SetUp() override {
    tools_.Plant("vmrun.exe");
    tools_.Plant("VBoxManage.exe");
    tools_.Plant("sc.exe");
    tools_.Answer("vmrun.exe", std::vector<std::string>{"-T", "ws", "list"}, {{"Total running VMs: 0\r\n"}});
    tools_.Answer("sc.exe", std::vector<std::string>{"stop", "VMnetDHCP"}, {{"STATE : 3  STOP_PENDING\r\n"}});
    tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMnetDHCP"},
                  {{"        STATE              : 1  STOPPED\r\n"}});
    tools_.Answer("sc.exe", std::vector<std::string>{"start", "VMnetDHCP"}, {{"STATE : 2  START_PENDING\r\n"}});
    // The VMware folder has to exist before WriteFile can put vmnetdhcp.conf into it.
    std::filesystem::create_directories(talvex::test::PathOf(data_.File("VMware")));
    talvex::test::WriteFile(conf(), kConf);
    // A NAT adapter with no vnet line, so the first run has something to add.
    talvex::test::WriteFile(vmx(), "ethernet0.present = \"TRUE\"\r\nethernet0.connectionType = \"nat\"\r\n");
  }

  std::string conf() const { return data_.File("VMware\\vmnetdhcp.conf"); }
  std::string vmx() const { return data_.File("web.vmx"); }

  // Each call builds a fresh System. Its lambdas capture this, so the fixture must outlive it.
  // Both install-key lookups return the fake tool folder, and any other key or variable returns
  // empty.
  System system() {
    System system = HostSystem();
    system.registryString = [this](std::string_view key, std::string_view value) -> std::string {
      if (key == "SOFTWARE\\VMware, Inc.\\VMware Workstation" && value == "InstallPath") return tools_.Folder();
      if (key == "SOFTWARE\\Oracle\\VirtualBox" && value == "InstallDir") return tools_.Folder();
      return {};
    };
    system.environmentVariable = [this](std::string_view name) -> std::string {
      if (name == "PROGRAMDATA") return data_.Text();
      return {};
    };
    system.systemToolFolder = tools_.Folder();
    return system;
  }

  // A bool adds as 0 or 1, so this counts the recorded calls whose tool and whole argument list
  // both match exactly.
  std::size_t callsOf(std::string_view tool, const std::vector<std::string>& arguments) const {
    std::size_t count = 0;
    for (const talvex::test::FakeCall& call : tools_.Calls()) count += call.tool == tool && call.arguments == arguments;
    return count;
  }

  talvex::test::FakeToolFolder tools_;
  talvex::test::TempFolder data_;
};

TEST_F(WinGuestNetwork, ConfiguredTwiceTheSecondWritesNothingAndStillRestartsDhcp) {
  contracts::VMInstance vm;
  vm.ID = "web";
  vm.Name = "web";
  vm.Provider = "vmware";
  // The status reads as stopped, so the VM is not skipped on that ground.
  vm.Status = "已停止";
  vm.VmxPath = vmx();
  const std::vector<contracts::VMInstance> vms = {vm};

  const VMNetworksResult first = ConfigureVMNetworks(system(), vms, "192.168.80", 2, std::nullopt);
  // ASSERT stops the test here and prints the VM's message, since every check below reads files
  // this run should have written.
  ASSERT_EQ(first.OKCount, 1) << first.Results.at("web").Message;
  EXPECT_EQ(first.DHCPNote, "已重启 VMware DHCP 服务，IP 预约已生效。");
  const std::string vmxAfter = talvex::test::ReadFile(vmx());
  const std::string confAfter = talvex::test::ReadFile(conf());
  EXPECT_NE(vmxAfter.find("ethernet0.vnet = \"VMnet2\"\r\n"), std::string::npos);
  EXPECT_NE(confAfter.find("fixed-address 192.168.80.2;"), std::string::npos);
  // The backups must hold each file byte for byte as it was before the first write.
  EXPECT_EQ(talvex::test::ReadFile(vmx() + ".talvex-bak"), "ethernet0.present = \"TRUE\"\r\nethernet0.connectionType = \"nat\"\r\n");
  EXPECT_EQ(talvex::test::ReadFile(conf() + ".talvex-bak"), kConf);
  // Write times are kept to prove the second run rewrites neither file, not only that it leaves
  // the same content.
  const auto vmxTime = std::filesystem::last_write_time(talvex::test::PathOf(vmx()));
  const auto confTime = std::filesystem::last_write_time(talvex::test::PathOf(conf()));

  // Same VM, prefix and number again: the entries are already in place.
  const VMNetworksResult second = ConfigureVMNetworks(system(), vms, "192.168.80", 2, std::nullopt);
  EXPECT_EQ(second.OKCount, 1);
  EXPECT_EQ(second.Results.at("web").Message, "已配置（VMnet2，跳过重复配置）");
  EXPECT_EQ(second.DHCPNote, "已重启 VMware DHCP 服务，IP 预约已生效。");
  EXPECT_EQ(talvex::test::ReadFile(vmx()), vmxAfter);
  EXPECT_EQ(talvex::test::ReadFile(conf()), confAfter);
  EXPECT_EQ(std::filesystem::last_write_time(talvex::test::PathOf(vmx())), vmxTime);
  EXPECT_EQ(std::filesystem::last_write_time(talvex::test::PathOf(conf())), confTime);
  // Two starts: the DHCP service is restarted on the second run too, even though that run changed
  // no file.
  EXPECT_EQ(callsOf("sc.exe", {"start", "VMnetDHCP"}), 2u);
}

TEST_F(WinGuestNetwork, RunningVirtualBoxVMIsRefusedBeforeAnyModifyvm) {
  // Answered under the lowercase tool name, the same name callsOf counts below. The listed UUID
  // equals box.ID, which is what marks the VM as running.
  tools_.Answer("vboxmanage.exe", std::vector<std::string>{"list", "runningvms"},
                {{"\"Box\" {0a1b2c3d-0000-1111-2222-333344445555}\r\n"}});
  // Every other call gets a default FakeStep, so any modifyvm would still be answered and recorded
  // for the loop below to catch.
  tools_.AnswerOtherwise(FakeStep{});
  contracts::VMInstance box;
  box.ID = "0a1b2c3d-0000-1111-2222-333344445555";
  box.Name = "Box";
  box.Provider = "virtualbox";
  // The status says stopped, so the refusal has to come from the runningvms query and not from
  // this field.
  box.Status = "已停止";
  EXPECT_EQ(ApplyVMNetwork(system(), box, "192.168.80.2", 2),
            (VMNetworkOutcome{false, "虚拟机运行中：请先关机，再点「一键配置虚拟机IP」（节点已保留，网卡未修改）"}));
  // Every recorded call is scanned, whatever its tool, for modifyvm as the first argument.
  for (const talvex::test::FakeCall& call : tools_.Calls()) {
    EXPECT_FALSE(!call.arguments.empty() && call.arguments.front() == "modifyvm") << "VBoxManage was asked to modify";
  }
  // Exactly one runningvms query is made for the one VM.
  EXPECT_EQ(callsOf("vboxmanage.exe", {"list", "runningvms"}), 1u);
}

}  // namespace
}  // namespace talvex::vm
