// The VM refresh: the host-only network state, the rows, the gateway's start, update, restart and
// stop, the routes and the readiness probe, against fakes and a clock the test moves.
#include "engine/vm_refresh.hpp"

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "engine/vm_refresh_fixture.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::VMInstance;
using contracts::VMStatusEntry;
using test::ConfiguredHost;
using test::RefreshRig;
using test::RunningVM;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kStartLine = "gateway: start ip=";
// Log lines are counted by prefix, so this matches every probe report whatever its readiness flags
// and detail text.
constexpr const char* kProbeLine = "probe ready=";

// VM mode, active, the gateway on, on 192.168.170; each VM named in `bound` bound to node "1".
ProfileSettings VMSettings(const std::vector<VMInstance>& bound = {}) {
  // Starts from the fixture's active VM-mode profile; the subnet is three octets with no trailing
  // dot, the same form ConfiguredHost uses, so the profile and the detected state name one
  // network.
  ProfileSettings settings = test::Active(contracts::ProxyMode::kVM);
  settings.VMGatewayEnabled = true;
  settings.VMSubnet = "192.168.170";
  // Each VM in `bound` gets a rule naming node "1", the only node OneNode supplies; with nothing
  // bound, no rule is added here.
  for (const VMInstance& vm : bound) settings.VMRules.push_back({vm.ID, "1"});
  return settings;
}

std::vector<NodeRecord> OneNode() { return {test::Node("1", "10.0.0.9", 1080)}; }

// Keeps each route's VM address in order, so expectations can compare the route list as plain
// strings.
std::vector<std::string> RouteIPs(const std::vector<VMRoute>& routes) {
  std::vector<std::string> ips;
  for (const VMRoute& route : routes) ips.push_back(route.VMIP);
  return ips;
}

// Keeps each row's VM ID in order, so a row dropped or reordered shows up in the comparison.
std::vector<std::string> RowIDs(const std::vector<VMStatusEntry>& rows) {
  std::vector<std::string> ids;
  for (const VMStatusEntry& row : rows) ids.push_back(row.ID);
  return ids;
}

TEST(VMRefreshGateway, SwitchedOffRecordsItsTextAndNoGatewayRuns) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  ProfileSettings settings = VMSettings({vm});
  settings.VMGatewayEnabled = false;
  // Advancing 6 s per scan makes each one due, so the state is rebuilt with a fresh CheckedAt each
  // time instead of kept from the first scan.
  for (int scan = 0; scan < 3; ++scan) {
    const contracts::Time at = rig.clock->Now();
    const auto rows = rig.Refresh(settings, OneNode());
    const vm::GatewayState state = rig.refresh->CurrentGatewayState();
    EXPECT_EQ(state.Err, "虚拟机网关已在设置中关闭");
    EXPECT_FALSE(state.Configured);
    EXPECT_EQ(state.HostIP, "");
    EXPECT_EQ(state.CheckedAt, at);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ((*rows)[0].State, "网关未配置");
    EXPECT_EQ((*rows)[0].NetworkMessage, "失败");
    rig.clock->Advance(6s);
  }
  // Zero detection calls over 18 s: the switched-off state is made without the detection hook, and
  // no gateway is ever made.
  EXPECT_EQ(rig.detection->calls, 0);
  EXPECT_EQ(rig.gateways->made, 0);
}

TEST(VMRefreshGateway, DetectsAtMostEveryFiveSecondsWithTheProfilesPrefix) {
  RefreshRig rig;
  const ProfileSettings settings = VMSettings();
  // Detection runs on the first call, is skipped at 4999 ms, and runs again at exactly 5000 ms, so
  // the 5 s interval counts as reached at 5 s.
  rig.refresh->RefreshGateway(settings);
  rig.clock->Advance(4999ms);
  rig.refresh->RefreshGateway(settings);
  EXPECT_EQ(rig.detection->calls, 1);
  rig.clock->Advance(1ms);
  rig.refresh->RefreshGateway(settings);
  EXPECT_EQ(rig.detection->calls, 2);
  // Both detection calls receive the profile's VMSubnet as their prefix.
  EXPECT_THAT(rig.detection->prefixes, ElementsAre("192.168.170", "192.168.170"));
  EXPECT_TRUE(rig.refresh->CurrentGatewayState().Configured);
}

TEST(VMRefreshStatus, ExcludedIDsMatchInAnyCaseWithBlanksAroundAndLeaveRowsPlanAndRoutes) {
  RefreshRig rig;
  const VMInstance kept = RunningVM("kept");
  VMInstance dropped = RunningVM("dropped");
  rig.SetVMs({dropped, kept});
  ProfileSettings settings = VMSettings({dropped, kept});
  // This differs from dropped.ID only in letter case and the spaces and tab around it, so
  // exclusion trims and ignores case; the VM then gets no row, no address and no route.
  settings.VMExcludedIDs = {"  C:/VMS/DROPPED/Dropped.VMX \t"};
  const auto rows = rig.Refresh(settings, OneNode());
  ASSERT_TRUE(rows.has_value());
  EXPECT_THAT(RowIDs(*rows), ElementsAre(kept.ID));
  // The kept VM is planned first: the dropped one took no address.
  EXPECT_EQ((*rows)[0].LanIP, "192.168.170.2");
  // starts holds one entry per Start call; the rig's first refresh starts the gateway, so these
  // are the initial routes.
  ASSERT_EQ(rig.gateways->starts.size(), 1u);
  EXPECT_THAT(RouteIPs(rig.gateways->starts[0].routes), ElementsAre("192.168.170.2"));
}

TEST(VMRefreshStatus, ArpAddressOtherThanPlannedIsLoggedOncePerRefreshAndUsed) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  const VMInstance same = RunningVM("b");
  rig.SetVMs({vm, same});
  // vm is planned .2 but ARP reports .77; same, second in the list, is planned .3 and ARP agrees,
  // so only vm's mismatch should be logged.
  rig.SetArp({{vm.ID, "192.168.170.77"}, {same.ID, "192.168.170.3"}});
  const ProfileSettings settings = VMSettings({vm, same});
  // Two refreshes 5 s apart: the log count goes 1 then 2, so the mismatch is reported on each
  // refresh, not once for the VM's lifetime.
  for (int refresh = 1; refresh <= 2; ++refresh) {
    const auto rows = rig.Refresh(settings, OneNode());
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ((*rows)[0].LanIP, "192.168.170.77");
    EXPECT_EQ((*rows)[1].LanIP, "192.168.170.3");
    EXPECT_EQ(rig.log->Count("gateway: VM "), refresh);
    rig.clock->Advance(5s);
  }
  EXPECT_THAT(rig.log->Lines(),
              ::testing::Contains("gateway: VM " + vm.ID +
                                  " 实际 IP 192.168.170.77（规划 192.168.170.2，已按 ARP 实测修正；常见原因：DHCP "
                                  "预约未生效或客户机系统内改过网卡 MAC）"));
  // The second refresh updates the running gateway rather than restarting it, and the update
  // carries the same ARP-corrected addresses.
  ASSERT_EQ(rig.gateways->starts.size(), 1u);
  EXPECT_THAT(RouteIPs(rig.gateways->starts[0].routes), ElementsAre("192.168.170.77", "192.168.170.3"));
  ASSERT_EQ(rig.gateways->routeUpdates.size(), 1u);
  EXPECT_THAT(RouteIPs(rig.gateways->routeUpdates[0]), ElementsAre("192.168.170.77", "192.168.170.3"));
}

// Which nodes give a bound VM a route.
struct RouteCase {
  // Becomes the instantiation's test-name suffix through the name generator below.
  const char* name;
  std::string host;
  int port;
  bool enabled;
  std::string ruleNode;  // the node the VM's rule names
  // Whether the bound VM is expected to get a route.
  bool routed;
};

class VMRefreshRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(VMRefreshRoutes, NeedADialableNodeOfTheRule) {
  const RouteCase& c = GetParam();
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  ProfileSettings settings = VMSettings();
  // The rule's VM ID is padded with spaces, so every case also checks that rule IDs are trimmed
  // before they are matched.
  settings.VMRules = {{" " + vm.ID + " ", c.ruleNode}};
  NodeRecord node = test::Node("1", c.host, c.port);
  node.Enabled = c.enabled;
  node.Username = "u";
  node.Password = "p";
  const auto rows = rig.Refresh(settings, std::vector<NodeRecord>{node});
  // The gateway starts even when no VM is routed: an empty route list still gives exactly one
  // Start.
  ASSERT_EQ(rig.gateways->starts.size(), 1u);
  const std::vector<VMRoute>& routes = rig.gateways->starts[0].routes;
  if (!c.routed) {
    EXPECT_THAT(routes, IsEmpty());
    return;
  }
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].VMIP, "192.168.170.2");
  // The route's node carries the record's ID, host, port and credentials; the last two fields stay
  // empty strings here.
  EXPECT_EQ(routes[0].Node, (dataplane::NodeConfig{"1", c.host, c.port, "u", "p", "", ""}));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[0].NodeIP, c.host);
}

// " 1 " shows the rule's node ID is trimmed; a disabled node with host and port still routes, so
// Enabled is not consulted; ports 0 and 65536 fall outside 1..65535; a rule naming a missing node
// or no node routes nothing.
INSTANTIATE_TEST_SUITE_P(
    Nodes, VMRefreshRoutes,
    ::testing::Values(RouteCase{"Usable", "10.0.0.9", 1080, true, " 1 ", true},
                      RouteCase{"DisabledWithHostAndPort", "10.0.0.9", 1080, false, "1", true},
                      RouteCase{"EmptyHost", "", 1080, true, "1", false},
                      RouteCase{"PortZero", "10.0.0.9", 0, true, "1", false},
                      RouteCase{"PortAboveRange", "10.0.0.9", 65536, true, "1", false},
                      RouteCase{"RuleNamesAMissingNode", "10.0.0.9", 1080, true, "7", false},
                      RouteCase{"RuleWithoutNode", "10.0.0.9", 1080, true, "", false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(VMRefreshGatewayRuntime, StartsOnceWithTheStatesAddressThenUpdatesRoutesAndRemoteDNS) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  ProfileSettings settings = VMSettings({vm});
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  ASSERT_EQ(rig.gateways->starts.size(), 1u);
  const test::StartCall& start = rig.gateways->starts[0];
  EXPECT_EQ(start.hostIP, "192.168.170.1");
  EXPECT_EQ(start.subnet, "192.168.170");
  // 17 comes from FakeGatewayFactory::InterfaceIndexForIP, the only index it returns, for
  // 192.168.170.1.
  EXPECT_EQ(start.ifIndex, 17u);
  // VMSettings never sets RemoteDNS, so this true comes from the profile test::Active builds.
  EXPECT_TRUE(start.remoteDNS);
  EXPECT_THAT(rig.log->Lines(),
              ::testing::Contains("gateway: start ip=192.168.170.1 subnet=192.168.170 ifIndex=17 routes=1"));

  // Not due before 5 s.
  rig.clock->Advance(4s);
  // A refresh that is not yet due returns nullopt instead of rows.
  EXPECT_FALSE(rig.Refresh(settings, OneNode()).has_value());
  rig.clock->Advance(1s);
  settings.RemoteDNS = false;
  settings.VMRules.clear();
  // At exactly 5 s the refresh is due and applies both changes to the running gateway: one
  // UpdateRoutes with no routes and one SetRemoteDNS(false), with no second gateway made.
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->made, 1);
  ASSERT_EQ(rig.gateways->routeUpdates.size(), 1u);
  EXPECT_THAT(rig.gateways->routeUpdates[0], IsEmpty());
  EXPECT_THAT(rig.gateways->remoteDNSUpdates, ElementsAre(false));
}

// What stops a running gateway at the next refresh.
struct StopCase {
  const char* name;
  // Mutates the settings or the handed-in state just before the second refresh.
  std::function<void(ProfileSettings&, vm::GatewayState&)> change;
};

class VMRefreshStopsGateway : public ::testing::TestWithParam<StopCase> {};

TEST_P(VMRefreshStopsGateway, WhenItsConditionsFail) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  ProfileSettings settings = VMSettings({vm});
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  ASSERT_EQ(rig.gateways->running, 1);

  vm::GatewayState state = ConfiguredHost();
  state.CheckedAt = rig.clock->Now();  // handed in fresh: no detection replaces it
  GetParam().change(settings, state);
  // SetGatewayState makes the next refresh due at once, as VMRefreshDue shows, so the second
  // refresh needs no clock move.
  rig.refresh->SetGatewayState(state);
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->running, 0);
  EXPECT_EQ(rig.gateways->stops, 1);
  // The stats come back empty after the stop, so a stopped gateway's counters do not linger in the
  // rows.
  EXPECT_THAT(rig.refresh->GatewayStats(), IsEmpty());
}

// Each condition on its own stops the gateway: switched off, state not configured, empty host IP,
// empty subnet, or an inactive profile.
INSTANTIATE_TEST_SUITE_P(
    Conditions, VMRefreshStopsGateway,
    ::testing::Values(StopCase{"SwitchedOff", [](ProfileSettings& s, vm::GatewayState&) { s.VMGatewayEnabled = false; }},
                      StopCase{"NotConfigured", [](ProfileSettings&, vm::GatewayState& g) { g.Configured = false; }},
                      StopCase{"NoHostIP", [](ProfileSettings&, vm::GatewayState& g) { g.HostIP.clear(); }},
                      StopCase{"NoSubnet", [](ProfileSettings&, vm::GatewayState& g) { g.Subnet.clear(); }},
                      StopCase{"InactiveProfile", [](ProfileSettings& s, vm::GatewayState&) { s.IsActive = false; }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(VMRefreshGatewayRuntime, AddressChangeRestartsTheGatewayOnTheNewNetworkInTheSameRefresh) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  ProfileSettings settings = VMSettings({vm});
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());

  // The detected network and the profile move to .171 together, so the detection's prefix and the
  // state it returns agree.
  rig.detection->state = ConfiguredHost("192.168.171");
  settings.VMSubnet = "192.168.171";
  rig.clock->Advance(5s);
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->stops, 1);
  EXPECT_EQ(rig.gateways->running, 1);
  // mostRunning stays 1, so the old gateway stopped before the new one started; no route updates
  // means the change took a restart, with the VM replanned to .171.2.
  EXPECT_EQ(rig.gateways->mostRunning, 1);
  ASSERT_EQ(rig.gateways->starts.size(), 2u);
  EXPECT_EQ(rig.gateways->starts[1].hostIP, "192.168.171.1");
  EXPECT_EQ(rig.gateways->starts[1].subnet, "192.168.171");
  EXPECT_THAT(RouteIPs(rig.gateways->starts[1].routes), ElementsAre("192.168.171.2"));
  EXPECT_THAT(rig.gateways->routeUpdates, IsEmpty());
}

TEST(VMRefreshGatewayRuntime, FailedStartShowsItsErrorAndIsRetriedFiveSecondsLater) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  // Every Start fails while startError is set; its text appears in the row's NetworkMessage after
  // a fixed prefix.
  rig.gateways->startError = contracts::Error("网关 IP 无效: \"x\"");
  const ProfileSettings settings = VMSettings({vm});
  const auto rows = rig.Refresh(settings, OneNode());
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[0].State, "网关未就绪");
  EXPECT_FALSE((*rows)[0].NetworkOK);
  EXPECT_EQ((*rows)[0].NetworkMessage, "失败：网关启动失败：网关 IP 无效: \"x\"");
  EXPECT_THAT(rig.refresh->GatewayStats(), IsEmpty());
  // No probe is scheduled for a gateway that failed to start.
  EXPECT_EQ(rig.gateways->probes, 0);

  // At 4.9 s the retry is not due and no Start is tried; at 5.0 s it is, and with the error
  // cleared the gateway runs.
  rig.clock->Advance(4900ms);
  EXPECT_FALSE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->starts.size(), 1u);
  rig.gateways->startError.reset();
  rig.clock->Advance(100ms);
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->starts.size(), 2u);
  EXPECT_EQ(rig.gateways->running, 1);
}

TEST(VMRefreshProbe, OneAtATimeEveryThirtySecondsAndItsResultRefreshesTheRows) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  // The chained assignment sets Ready and GatewayReady together, and the next line does the same
  // for DNSCheck and UpstreamCheck.
  rig.gateways->probeResult.Ready = rig.gateways->probeResult.GatewayReady = true;
  rig.gateways->probeResult.DNSCheck = rig.gateways->probeResult.UpstreamCheck = true;
  rig.gateways->probeResult.TrafficCheck = true;
  rig.gateways->probeResult.Detail = "DNS 解析 + 节点贯通成功（1.2.3.4:443）";
  const ProfileSettings settings = VMSettings({vm});
  // Maps pid 500 to a vmware-vmx process whose command line names the VM's .vmx; the row takes its
  // Pid from that match.
  const ProcessTable processes{{500, test::Process(500, "vmware-vmx.exe", 0, 0, "vmware-vmx.exe " + vm.ID)}};

  // The refresh that starts the gateway schedules the first probe; its rows know no probe yet.
  auto rows = rig.Refresh(settings, OneNode(), processes);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[0].State, "网关未就绪");
  EXPECT_EQ((*rows)[0].Pid, 500);
  // The probe blocks inside FakeGateway::Probe because holdProbes starts true, so this waits only
  // for it to begin.
  ASSERT_TRUE(rig.gateways->WaitProbes(1));

  // While it runs, no second one starts, however late it gets.
  for (int refresh = 0; refresh < 3; ++refresh) {
    // 31 s exceeds the probe interval each time, yet probes stays at 1: a running probe keeps a
    // second from starting.
    rig.clock->Advance(31s);
    ASSERT_TRUE(rig.Refresh(settings, OneNode(), processes).has_value());
  }
  EXPECT_EQ(rig.gateways->probes, 1);

  rig.gateways->ReleaseProbes();
  // Its end makes the next refresh due at once, and that refresh shows the result.
  ASSERT_TRUE(test::Eventually([&] {
    rows = rig.Refresh(settings, OneNode(), processes);
    return rows.has_value();
  }));
  EXPECT_EQ((*rows)[0].State, "已代理");
  EXPECT_TRUE((*rows)[0].GatewayIntercepted);
  // Exactly one probe report was logged although several refreshes ran while the probe was held.
  EXPECT_EQ(rig.log->Count(kProbeLine), 1);
  EXPECT_THAT(rig.log->Lines(), ::testing::Contains("probe ready=true dns=true upstream=true traffic=true detail=DNS "
                                                    "解析 + 节点贯通成功（1.2.3.4:443）"));

  // The next probe waits 30 s from the end of the last one.
  EXPECT_EQ(rig.gateways->probes, 1);
  // 29 s after the probe ended, no new probe is due yet.
  rig.clock->Advance(29s);
  ASSERT_TRUE(rig.Refresh(settings, OneNode(), processes).has_value());
  EXPECT_EQ(rig.gateways->probes, 1);
  rig.clock->Advance(1s);
  // Only 1 s has passed since the previous refresh, under the 5 s interval, so the kick is what
  // makes this refresh due; 30 s after the probe's end, it schedules the second probe.
  rig.refresh->KickVMRefresh();
  ASSERT_TRUE(rig.Refresh(settings, OneNode(), processes).has_value());
  EXPECT_TRUE(rig.gateways->WaitProbes(2));
}

TEST(VMRefreshProbe, ResultOfAProbeThatOutlivedStopGatewayIsStoredAndDelaysTheNextGatewaysProbe) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  const ProfileSettings settings = VMSettings({vm});
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  ASSERT_TRUE(rig.gateways->WaitProbes(1));
  // The gateway stops while its probe is still held, so the probe outlives the gateway it was
  // started for.
  rig.refresh->StopGateway();
  rig.gateways->ReleaseProbes();
  // Its stored result makes the next refresh due, which starts a new gateway but no probe: the
  // result is less than 30 s old.
  ASSERT_TRUE(test::Eventually([&] { return rig.Refresh(settings, OneNode()).has_value(); }));
  EXPECT_EQ(rig.log->Count(kProbeLine), 1);
  EXPECT_EQ(rig.gateways->running, 1);
  EXPECT_EQ(rig.gateways->starts.size(), 2u);
  // Two starts but one probe: the new gateway runs unprobed, since the stored result from the old
  // gateway is under 30 s old.
  EXPECT_EQ(rig.gateways->probes, 1);
}

TEST(VMRefreshMayStart, RefusedStartMakesNoGateway) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  // mayStart is the predicate Refresh hands to RefreshVMStatus; false keeps any gateway from being
  // made, while rows are still returned.
  rig.mayStart = false;
  ASSERT_TRUE(rig.Refresh(VMSettings({vm}), OneNode()).has_value());
  EXPECT_EQ(rig.gateways->made, 0);
  EXPECT_EQ(rig.gateways->probes, 0);
}

TEST(VMRefreshMayStart, StartThatReturnsAfterStopIsUndoneAndNotProbed) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  // The engine's Stop lands while the gateway starts: it clears the mark and stops what runs (none).
  rig.gateways->duringStart = [&] {
    rig.mayStart = false;
    rig.refresh->StopGateway();
  };
  ASSERT_TRUE(rig.Refresh(VMSettings({vm}), OneNode()).has_value());
  // Start ran once, yet nothing runs and one Stop was recorded: the refresh found the mark cleared
  // after Start returned and stopped the gateway it had just started, and did not probe it.
  EXPECT_EQ(rig.gateways->starts.size(), 1u);
  EXPECT_EQ(rig.gateways->running, 0);
  EXPECT_EQ(rig.gateways->stops, 1);
  EXPECT_EQ(rig.gateways->probes, 0);
  EXPECT_THAT(rig.refresh->GatewayStats(), IsEmpty());
}

TEST(VMRefreshMayStart, RunningGatewayIsNotProbedAfterStop) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  const ProfileSettings settings = VMSettings({vm});
  // Probes are released up front so the first one ends at once; Eventually refreshes until that
  // end makes a refresh due.
  rig.gateways->ReleaseProbes();
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  ASSERT_TRUE(test::Eventually([&] { return rig.Refresh(settings, OneNode()).has_value(); }));
  ASSERT_EQ(rig.gateways->probes, 1);
  // 31 s later a probe would be due, but with mayStart false the refresh neither probes nor makes
  // a new gateway.
  rig.clock->Advance(31s);
  rig.mayStart = false;
  ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
  EXPECT_EQ(rig.gateways->probes, 1);
  EXPECT_EQ(rig.gateways->made, 1);
}

// Each setter makes the next refresh due at once.
struct DueCase {
  const char* name;
  // Called between a refresh that is not due and the one expected to be due.
  std::function<void(VMRefresh&)> request;
};

class VMRefreshDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(VMRefreshDue, AfterTheRequest) {
  RefreshRig rig;
  rig.SetVMs({RunningVM("a")});
  ASSERT_TRUE(rig.Refresh(VMSettings(), OneNode()).has_value());
  // The first refresh is due and the second, at the same clock time, is not; only the request in
  // between can make the third due.
  ASSERT_FALSE(rig.Refresh(VMSettings(), OneNode()).has_value());
  GetParam().request(*rig.refresh);
  EXPECT_TRUE(rig.Refresh(VMSettings(), OneNode()).has_value());
}

// Handing over a new VM provider, even one that returns an empty list, also makes the next refresh
// due.
INSTANTIATE_TEST_SUITE_P(
    Requests, VMRefreshDue,
    ::testing::Values(DueCase{"Kick", [](VMRefresh& r) { r.KickVMRefresh(); }},
                      DueCase{"GatewayState", [](VMRefresh& r) { r.SetGatewayState(ConfiguredHost()); }},
                      DueCase{"VMProvider",
                              [](VMRefresh& r) { r.SetVMProvider([] { return std::vector<VMInstance>{}; }); }}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST(VMRefreshStatus, WithoutAProviderNothingIsRefreshed) {
  RefreshRig rig;
  rig.refresh->SetVMProvider(nullptr);
  // With a null provider the refresh returns no rows and makes no gateway.
  EXPECT_FALSE(rig.Refresh(VMSettings(), OneNode()).has_value());
  EXPECT_EQ(rig.gateways->made, 0);
}

TEST(VMRefreshBadInput, ThousandVMsWithDuplicateAndBlankIDsGiveOneRoutePerAddress) {
  RefreshRig rig;
  std::vector<VMInstance> vms;
  // i % 400 gives 400 distinct names, each used two or three times: 1000 - 400 = 600 duplicate
  // IDs.
  for (int i = 0; i < 1000; ++i) vms.push_back(RunningVM("vm" + std::to_string(i % 400)));  // 600 duplicates
  VMInstance blank = RunningVM("blank");
  blank.ID = "";
  vms.push_back(blank);
  vms.push_back(blank);
  rig.SetVMs(vms);
  ProfileSettings settings = VMSettings();
  // One rule with an empty ID, then one rule per distinct VM.
  settings.VMRules = {{"", "1"}};
  for (int i = 0; i < 400; ++i) settings.VMRules.push_back({"c:/vms/vm" + std::to_string(i) + "/vm" + std::to_string(i) + ".vmx", "1"});
  const auto rows = rig.Refresh(settings, OneNode());
  ASSERT_TRUE(rows.has_value());
  // One row per listed VM, duplicates and both blanks included: 1002 rows.
  EXPECT_EQ(rows->size(), vms.size());
  ASSERT_EQ(rig.gateways->starts.size(), 1u);
  const std::vector<std::string> ips = RouteIPs(rig.gateways->starts[0].routes);
  // No address appears twice among the routes.
  EXPECT_EQ(std::set<std::string>(ips.begin(), ips.end()).size(), ips.size());
  // .2 to .254: the plan runs out of addresses before the VMs do.
  EXPECT_EQ(ips.size(), 253u);
}

TEST(VMRefreshBadInput, DetectionThatFlipsEveryRefreshRestartsOncePerChangeAndNeverRunsTwo) {
  RefreshRig rig;
  const VMInstance vm = RunningVM("a");
  rig.SetVMs({vm});
  const ProfileSettings settings = VMSettings({vm});
  for (int refresh = 0; refresh < 8; ++refresh) {
    // Configured is true on even refreshes and false on odd ones; 5 s steps make detection run
    // every time, so the gateway starts on refreshes 0, 2, 4 and 6 and stops on 1, 3, 5 and 7.
    rig.detection->state.Configured = refresh % 2 == 0;
    ASSERT_TRUE(rig.Refresh(settings, OneNode()).has_value());
    EXPECT_EQ(rig.gateways->running, refresh % 2 == 0 ? 1 : 0);
    rig.clock->Advance(5s);
  }
  EXPECT_EQ(rig.gateways->starts.size(), 4u);
  EXPECT_EQ(rig.gateways->stops, 4);
  EXPECT_EQ(rig.gateways->mostRunning, 1);
}

// The engine over a rig's real refresh, on the rig's clock, with a scripted provider and capture.
struct EngineOverRefresh {
  // Members are built in declaration order, so options() runs after rig exists and can move its
  // refresh into the engine, while the rig keeps the shared clock, log and scripts.
  EngineOverRefresh() : engine(alloc, provider.AsProvider(), options()) {}

  core::AllocationEngine alloc;
  test::ScriptedProvider provider;
  test::ScriptedCapture capture;
  RefreshRig rig;
  Engine engine;  // last: its loop uses everything above

 private:
  EngineOptions options() {
    EngineOptions options;
    options.capture = capture.AsCapture();
    options.clock = [clock = rig.clock] { return clock->Now(); };
    // After the move rig.refresh is null, so tests reach the refresh only through the engine from
    // here on.
    options.vm = std::move(rig.refresh);
    return options;
  }
};

// The engine over the real refresh: its setters reach it, Stop ends the gateway, Snapshot counts.
TEST(EngineVMRefresh, SnapshotCarriesTheGatewaysCountersAndStopEndsTheGateway) {
  EngineOverRefresh t;
  const VMInstance vm = RunningVM("a");
  std::vector<VMInstance> vms{vm};
  t.engine.SetVMProvider([vms] { return vms; });
  t.provider.Set(OneNode(), VMSettings({vm}));
  t.capture.Set({});
  // Stats are keyed by the VM's planned address: 300 up, 4000 down and 2 connections, which the
  // row below carries.
  t.rig.gateways->stats = {{"192.168.170.2", {300, 4000, 2}}};
  t.engine.Start();
  const Snapshot snapshot = t.engine.Snapshot();
  ASSERT_EQ(snapshot.vmRows.size(), 1u);
  EXPECT_EQ(snapshot.vmRows[0].UpBytes, 300);
  EXPECT_EQ(snapshot.vmRows[0].BytesSent, 300);
  EXPECT_EQ(snapshot.vmRows[0].DownBytes, 4000);
  EXPECT_EQ(snapshot.vmRows[0].BytesReceived, 4000);
  EXPECT_EQ(snapshot.vmRows[0].ActiveConnections, 2);
  // The snapshot's time is the rig clock's, so the engine reads options.clock.
  EXPECT_EQ(snapshot.status.At, t.rig.clock->Now());
  EXPECT_EQ(t.rig.gateways->running, 1);

  vm::GatewayState moved = ConfiguredHost("192.168.171");
  moved.CheckedAt = t.rig.clock->Now();
  // A state on .171 handed to the engine reaches the refresh and makes the next scan restart the
  // gateway there, though the profile's VMSubnet stays .170.
  t.engine.SetGatewayState(moved);
  t.engine.Scan();
  EXPECT_EQ(t.rig.gateways->starts.back().hostIP, "192.168.171.1");
  t.engine.Stop();
  EXPECT_EQ(t.rig.gateways->running, 0);
}

TEST(EngineVMRefresh, RunningGatewaySurvivesLeavingVMModeAndAnInactiveProfile) {
  EngineOverRefresh t;
  const VMInstance vm = RunningVM("a");
  t.engine.SetVMProvider([vm] { return std::vector<VMInstance>{vm}; });
  const ProfileSettings settings = VMSettings({vm});
  t.provider.Set(OneNode(), settings);
  t.capture.Set({});
  t.engine.Start();
  ASSERT_EQ(t.rig.gateways->running, 1);

  ProfileSettings inactive = settings;
  inactive.IsActive = false;
  // First an active profile in another mode, then the VM profile made inactive; each scan comes 6
  // s later, so a refresh would be due.
  for (const ProfileSettings& next : {test::Active(), inactive}) {
    t.provider.SetSettings(next);
    t.rig.clock->Advance(6s);
    t.engine.Scan();
    EXPECT_EQ(t.rig.gateways->running, 1);
    // Through the engine these leave the gateway running and the rows in place, whereas
    // InactiveProfile above shows a direct refresh stopping it.
    EXPECT_EQ(t.rig.gateways->stops, 0);
    EXPECT_EQ(t.engine.Snapshot().vmRows.size(), 1u) << "the rows stay as they were";
  }
  // Only the engine's Stop ends the gateway here.
  t.engine.Stop();
  EXPECT_EQ(t.rig.gateways->running, 0);
}

}  // namespace
}  // namespace talvex::engine
