// The engine in VM mode under Wine over the real gateway: the stand-in WinDivert DLL bound by the
// system's diverter provider, netsh and the VM tools run by the system's runner on the fake tool. On
// 127.0.0.1 with the subnet "127.0.0"; no guest sends anything. No host process is looked for:
// command lines are empty under Wine 8.
#include "engine/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "engine/gateway_factory.hpp"
#include "engine/vm_refresh_fixture.hpp"
#include "platform/child_process.hpp"
#include "support/fake_tool.hpp"
#include "vm/discovery.hpp"
#include "vm/system.hpp"
#include "vmgw/start_seams.hpp"
#include "vmgw/win/test_folders.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

vm::GatewayState loopbackHost() {
  vm::GatewayState state;
  state.VMnetID = 1;
  state.Subnet = "127.0.0";
  state.HostIP = "127.0.0.1";
  state.Configured = true;
  state.CheckedAt = contracts::Now();
  return state;
}

// The gateway's host commands on the fakes' folder; forwarding reads as enabled.
vmgw::GatewayOptions fakeHostOptions(const test::FakeToolFolder& tools) {
  vmgw::GatewayOptions options;
  options.host = vmgw::SystemHostSetup();
  options.host.run = [folder = tools.Folder()](const std::string& tool, const std::vector<std::string>& arguments) {
    return platform::SystemChildProcessRunner()->Run(folder + "\\" + tool, arguments, vmgw::kHostCommandLimit);
  };
  options.host.readForwarding = [](std::uint32_t) -> contracts::Result<bool> { return true; };
  return options;
}

// An engine in VM mode, active, the gateway on, over `refresh`; one VM bound to a node on 127.0.0.2.
struct WineVMEngine {
  explicit WineVMEngine(VMRefreshOptions refresh) {
    EngineOptions options;
    options.capture = capture.AsCapture();
    options.vm = NewVMRefresh(std::move(refresh));
    options.interval = std::chrono::hours(1);
    engine = std::make_unique<Engine>(alloc, provider.AsProvider(), std::move(options));
    contracts::ProfileSettings settings = test::Active(contracts::ProxyMode::kVM);
    settings.VMGatewayEnabled = true;
    settings.VMSubnet = "127.0.0";
    settings.VMRules = {{test::RunningVM("guest").ID, "1"}};
    provider.Set({test::Node("1", "127.0.0.2", 1080)}, settings);
    capture.Set({});
    engine->SetGatewayState(loopbackHost());
  }

  core::AllocationEngine alloc;
  test::ScriptedProvider provider;
  test::ScriptedCapture capture;
  std::unique_ptr<Engine> engine;
};

bool hasArgument(const test::FakeCall& call, const std::string& argument) {
  return std::find(call.arguments.begin(), call.arguments.end(), argument) != call.arguments.end();
}

TEST(EngineVMWine, StartsTheGatewayWithItsFirewallRulesAndStopEndsItWithinTwoSeconds) {
  vmgw::testing::TestFolders folders;
  test::FakeToolFolder tools;
  tools.Plant("netsh.exe");
  tools.Plant("powershell.exe");
  tools.AnswerOtherwise({});
  auto log = std::make_shared<test::LogRecorder>();
  VMRefreshOptions refresh;
  refresh.detect = [](std::string_view) { return loopbackHost(); };
  refresh.resolveIPs = [](std::span<const contracts::VMInstance> vms, const std::map<std::string, std::string>&) {
    std::map<std::string, std::string> found;
    for (const contracts::VMInstance& vm : vms) found[vm.ID] = "127.0.0.5";
    return found;
  };
  refresh.gateways = NewGatewayFactory(fakeHostOptions(tools));
  refresh.log = [log](const std::string& line) { log->Add(line); };
  WineVMEngine rig(std::move(refresh));
  rig.engine->SetVMProvider([] { return std::vector<contracts::VMInstance>{test::RunningVM("guest")}; });

  rig.engine->Start();
  EXPECT_EQ(log->Count("gateway: start ip=127.0.0.1 subnet=127.0.0 "), 1);
  const Snapshot snapshot = rig.engine->Snapshot();
  ASSERT_EQ(snapshot.vmRows.size(), 1u);
  EXPECT_EQ(snapshot.vmRows[0].LanIP, "127.0.0.5");

  // Each rule deleted, then added for the gateway's address, the guests' /24 and its listener.
  std::vector<test::FakeCall> firewall;
  for (const test::FakeCall& call : tools.Calls()) {
    if (call.tool == "netsh.exe" && hasArgument(call, "advfirewall")) firewall.push_back(call);
  }
  ASSERT_EQ(firewall.size(), 4u);
  const std::vector<std::string> deleteTCP{"advfirewall", "firewall", "delete", "rule", "name=TALVEX-VMGW-TCP"};
  const std::vector<std::string> deleteUDP{"advfirewall", "firewall", "delete", "rule", "name=TALVEX-VMGW-UDP"};
  EXPECT_EQ(firewall[0].arguments, deleteTCP);
  EXPECT_EQ(firewall[2].arguments, deleteUDP);
  for (const auto& [index, protocol] : {std::pair<int, const char*>{1, "TCP"}, {3, "UDP"}}) {
    const test::FakeCall& add = firewall[static_cast<std::size_t>(index)];
    ASSERT_GE(add.arguments.size(), 13u);
    const std::vector<std::string> head(add.arguments.begin(), add.arguments.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{"advfirewall", "firewall", "add", "rule",
                                              std::string("name=TALVEX-VMGW-") + protocol, "dir=in", "action=allow",
                                              std::string("protocol=") + protocol, "localip=127.0.0.1",
                                              "remoteip=127.0.0.0/24", add.arguments[10]}));
    EXPECT_TRUE(add.arguments[10].starts_with("localport=")) << add.arguments[10];
    EXPECT_TRUE(hasArgument(add, "profile=any") && hasArgument(add, "enable=yes"));
  }

  const SteadyClock::time_point stopping = SteadyClock::now();
  rig.engine->Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - stopping);
  // The gateway's own wait is 2 s; Wine's thread joins may add a little.
  EXPECT_LE(took, 2500ms);
  std::printf("engine Stop with a running gateway: %lld ms\n", static_cast<long long>(took.count()));
}

// Every tool hangs until the runner kills it at 8 s: the VM scan's vmrun, VBoxManage and PowerShell
// and the gateway start's four netsh runs. The scan still ends, within the sum of those bounds.
TEST(EngineVMWine, ScanWithEveryToolHangingEndsWithinTheToolBounds) {
  vmgw::testing::TestFolders folders;
  test::FakeToolFolder tools;
  for (const char* tool : {"netsh.exe", "powershell.exe", "vmrun.exe", "VBoxManage.exe"}) tools.Plant(tool);
  test::FakeStep hang;
  hang.hang = true;
  tools.AnswerOtherwise(hang);

  vm::System system = vm::HostSystem();
  system.registryString = [folder = tools.Folder()](std::string_view, std::string_view value) {
    return value == "InstallPath" || value == "InstallDir" ? folder : std::string();
  };
  system.hyperVPresent = [] { return true; };
  system.powershellPath = tools.PathOf("powershell.exe");
  auto discovery = std::make_shared<vm::Discovery>(system);

  VMRefreshOptions refresh;
  refresh.detect = [](std::string_view) { return loopbackHost(); };
  refresh.gateways = NewGatewayFactory(fakeHostOptions(tools));
  refresh.log = [](const std::string&) {};
  WineVMEngine rig(std::move(refresh));
  rig.engine->SetVMProvider([discovery] { return discovery->Scan(); });

  const SteadyClock::time_point scanning = SteadyClock::now();
  rig.engine->Start();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - scanning);
  std::printf("BENCH engine_vm_scan_worst_hanging_tools_s %.1f s\n", static_cast<double>(took.count()) / 1000);
  // vmrun, VBoxManage's first list (its failure skips the second) and PowerShell, then four netsh
  // runs: seven runs of 8 s, with a margin for Wine's process starts.
  EXPECT_LE(took, 7 * vmgw::kHostCommandLimit + 20s);
  rig.engine->Stop();
}

}  // namespace
}  // namespace talvex::engine
