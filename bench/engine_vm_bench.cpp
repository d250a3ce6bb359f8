// The control engine's VM half with instant fakes: one VM refresh of 200 running VMs (exclusions,
// plan, ARP correction, the gateway's route update, BuildStatus, node addresses), and the snapshot
// of a busy machine's 2,000 assignments beside 200 VM rows with the gateway's counters.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "busy_machine.hpp"
#include "contracts/models.hpp"
#include "core/allocation_engine.hpp"
#include "engine/engine.hpp"
#include "engine/vm_gateway.hpp"
#include "engine/vm_refresh.hpp"

namespace {

using talvex::contracts::NodeRecord;
using talvex::contracts::VMInstance;
using talvex::engine::ProcessTable;
using talvex::engine::VMRoute;

// Every VM gets a bound rule, a host process in the table and a row that must come back from each
// refresh.
constexpr int kVMs = 200;
constexpr int kRefreshRuns = 100;
// Both run counts exclude the kWarmUpRuns that come first, which are run and timed but left out of
// the median.
constexpr int kSnapshotRuns = 1000;
constexpr int kWarmUpRuns = 5;

// A gateway whose every call returns at once: Probe reports every check passed, Stats hands back
// the counters it was built with, and the route calls keep only how many routes they got.
class InstantGateway final : public talvex::engine::VMGateway {
 public:
  explicit InstantGateway(std::map<std::string, talvex::vmgw::Stat> stats) : stats_(std::move(stats)) {}
  talvex::contracts::Status Start(const std::string&, const std::string&, const std::vector<VMRoute>& routes,
                                  std::uint32_t, bool) override {
    routes_ = routes.size();
    return {};
  }
  void UpdateRoutes(const std::vector<VMRoute>& routes) override { routes_ = routes.size(); }
  void SetRemoteDNS(bool) override {}
  void Stop() override {}
  talvex::vmgw::ProbeResult Probe() override {
    talvex::vmgw::ProbeResult result;
    result.Ready = result.GatewayReady = result.DNSCheck = result.UpstreamCheck = result.TrafficCheck = true;
    return result;
  }
  std::map<std::string, talvex::vmgw::Stat> Stats() const override { return stats_; }

 private:
  std::map<std::string, talvex::vmgw::Stat> stats_;
  std::size_t routes_ = 0;
};

// Each New gives a fresh InstantGateway with its own copy of the same counters, and
// InterfaceIndexForIP answers one fixed index for any address.
class InstantFactory final : public talvex::engine::VMGatewayFactory {
 public:
  explicit InstantFactory(std::map<std::string, talvex::vmgw::Stat> stats) : stats_(std::move(stats)) {}
  std::shared_ptr<talvex::engine::VMGateway> New(talvex::engine::GatewayLog) override {
    return std::make_shared<InstantGateway>(stats_);
  }
  std::uint32_t InterfaceIndexForIP(std::string_view) override { return 17; }

 private:
  std::map<std::string, talvex::vmgw::Stat> stats_;
};

// Each VM's ID and VmxPath are one path built from its name, so vm7 gets "c:/vms/vm7/vm7.vmx", the
// same string that vmSettings puts in its rule and hostProcesses puts in a command line.
std::vector<VMInstance> runningVMs() {
  std::vector<VMInstance> vms;
  for (int i = 0; i < kVMs; ++i) {
    VMInstance vm;
    vm.Name = "vm" + std::to_string(i);
    vm.ID = "c:/vms/" + vm.Name + "/" + vm.Name + ".vmx";
    vm.Provider = "vmware";
    vm.Status = "运行中";
    vm.VmxPath = vm.ID;
    vms.push_back(std::move(vm));
  }
  return vms;
}

// VM i is bound to node i modulo the node count, so with 50 nodes VM 120 would get nodes[20]. An
// empty node list would divide by zero. The one excluded ID matches none of the generated VMs, so
// exclusion runs but removes nothing.
talvex::contracts::ProfileSettings vmSettings(const std::vector<VMInstance>& vms, const std::vector<NodeRecord>& nodes) {
  talvex::contracts::ProfileSettings settings;
  settings.Mode = talvex::contracts::ProxyMode::kVM;
  settings.IsActive = true;
  settings.RemoteDNS = true;
  settings.VMGatewayEnabled = true;
  settings.VMSubnet = "192.168.170";
  settings.VMExcludedIDs = {"c:/vms/none/none.vmx"};
  for (std::size_t i = 0; i < vms.size(); ++i) settings.VMRules.push_back({vms[i].ID, nodes[i % nodes.size()].ID});
  return settings;
}

std::map<std::string, talvex::vmgw::Stat> countersOf(int vms) {
  std::map<std::string, talvex::vmgw::Stat> stats;
  // Every address of the subnet, so the ARP-corrected VMs have counters too.
  for (int i = 0; i < vms; ++i) stats["192.168.170." + std::to_string(2 + i)] = {1000 + i, 2000 + i, 1};
  return stats;
}

talvex::vm::GatewayState configuredHost() {
  talvex::vm::GatewayState state;
  state.VMnetID = 1;
  state.Subnet = "192.168.170";
  state.HostIP = "192.168.170.1";
  state.Configured = true;
  return state;
}

// ARP finds every tenth VM one address above its plan's last one.
std::map<std::string, std::string> arpAnswers(const std::vector<VMInstance>& vms) {
  // VMs 0, 10, ... 190 are answered, 20 in all, at addresses .210 to .229; VM 30, for instance,
  // gets 210 + 3 = .213.
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < vms.size(); i += 10) found[vms[i].ID] = "192.168.170." + std::to_string(210 + i / 10);
  return found;
}

talvex::engine::VMRefreshOptions instantOptions(const std::vector<VMInstance>& vms) {
  talvex::engine::VMRefreshOptions options;
  // Every detection reports the same configured host, whatever name it is asked about.
  options.detect = [](std::string_view) { return configuredHost(); };
  // The ARP map is built once, when the lambda is made, and returned for every call whatever VMs
  // or plan it is given.
  options.resolveIPs = [found = arpAnswers(vms)](std::span<const VMInstance>, const std::map<std::string, std::string>&) {
    return found;
  };
  // These 253 counters cover .2 to .254, so the planned addresses and the ARP-corrected ones in
  // .210 to .229 all find counters.
  options.gateways = std::make_shared<InstantFactory>(countersOf(253));
  options.log = [](const std::string&) {};
  return options;
}

ProcessTable hostProcesses(const std::vector<VMInstance>& vms) {
  ProcessTable table;
  for (talvex::core::ProcessSnapshot& process : talvex::bench::BusyMachineProcesses()) {
    table.emplace(process.ProcessID, process);
  }
  // Host PIDs count up from 100,001, one per VM. emplace keeps an existing entry, so a
  // busy-machine process with the same PID would win over the VM host.
  std::int32_t pid = 100'001;
  for (const VMInstance& vm : vms) {
    talvex::core::ProcessSnapshot host;
    host.ProcessID = pid++;
    host.ProcessName = "vmware-vmx.exe";
    host.CommandLine = "\"vmware-vmx.exe\" -s x \"" + vm.ID + "\"";
    table.emplace(host.ProcessID, host);
  }
  return table;
}

int refreshBench() {
  const std::vector<VMInstance> vms = runningVMs();
  const std::vector<NodeRecord> nodes = talvex::bench::BusyMachineNodes();
  const talvex::contracts::ProfileSettings settings = vmSettings(vms, nodes);
  const ProcessTable processes = hostProcesses(vms);
  // RefreshGateway runs once before the loop, so the timed runs measure status refreshes only.
  std::unique_ptr<talvex::engine::VMRefresh> refresh = talvex::engine::NewVMRefresh(instantOptions(vms));
  refresh->SetVMProvider([&vms] { return vms; });
  refresh->RefreshGateway(settings);

  std::vector<double> ms;
  std::size_t proxied = 0;
  for (int run = 0; run < kWarmUpRuns + kRefreshRuns; ++run) {
    // This call sits outside the timed span of each run.
    refresh->KickVMRefresh();
    const auto start = std::chrono::steady_clock::now();
    const auto rows = refresh->RefreshVMStatus(settings, processes, nodes, [] { return true; });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A run that yields nothing or a row count other than 200 ends the benchmark with 1.
    if (!rows || rows->size() != vms.size()) {
      std::fprintf(stderr, "refresh gave no rows\n");
      return 1;
    }
    // This count is taken on every run, but only the last run's value is checked after the loop.
    proxied = static_cast<std::size_t>(std::count_if(rows->begin(), rows->end(), [](const auto& row) { return row.Pid > 0; }));
    if (run >= kWarmUpRuns) ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
  }
  if (proxied != vms.size()) {
    std::fprintf(stderr, "only %zu of %zu VMs found their host process\n", proxied, vms.size());
    return 1;
  }
  // The gateway is stopped only on success; the early returns leave it to the refresh object's
  // destruction.
  refresh->StopGateway();
  std::printf("BENCH engine_vm_refresh_ms %.3f ms\n", talvex::bench::Median(ms));
  return 0;
}

// The table's first kBusyProcesses entries, in its iteration order, are committed to nodes in
// turn, so the snapshot must report exactly that many assignments.
int snapshotBench() {
  const std::vector<VMInstance> vms = runningVMs();
  const std::vector<NodeRecord> nodes = talvex::bench::BusyMachineNodes();
  const ProcessTable processes = hostProcesses(vms);
  talvex::core::AllocationEngine alloc;
  int committed = 0;
  for (const auto& [pid, process] : processes) {
    if (committed == talvex::bench::kBusyProcesses) break;
    alloc.Commit(process, nodes[static_cast<std::size_t>(committed) % nodes.size()], 0);
    ++committed;
  }
  // Every call to the provider lambda returns a copy of this one fixed result.
  const talvex::engine::ProviderResult current{nodes, vmSettings(vms, nodes)};
  talvex::engine::EngineOptions options;
  options.capture = [&]() -> talvex::contracts::Result<ProcessTable> { return processes; };
  options.vm = talvex::engine::NewVMRefresh(instantOptions(vms));
  options.interval = std::chrono::hours(1);  // the first scan only: Start's, which may start the gateway
  talvex::engine::Engine engine(alloc, [&] { return current; }, std::move(options));
  engine.SetVMProvider([&vms] { return vms; });
  // Start runs the engine's first scan; the hour-long interval keeps later scans out of the timed
  // snapshots.
  engine.Start();

  std::vector<double> us;
  std::size_t rows = 0;
  std::size_t vmRows = 0;
  for (int run = 0; run < kWarmUpRuns + kSnapshotRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const talvex::engine::Snapshot snapshot = engine.Snapshot();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    rows = snapshot.assignments.size();
    // A VM row counts only when it shows upload bytes, so every one of the 200 rows must have
    // matched a gateway counter.
    vmRows = static_cast<std::size_t>(
        std::count_if(snapshot.vmRows.begin(), snapshot.vmRows.end(), [](const auto& row) { return row.UpBytes > 0; }));
    if (run >= kWarmUpRuns) us.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  if (rows != static_cast<std::size_t>(talvex::bench::kBusyProcesses) || vmRows != vms.size()) {
    std::fprintf(stderr, "snapshot of %zu assignments and %zu VM rows with counters\n", rows, vmRows);
    return 1;
  }
  engine.Stop();
  std::printf("BENCH engine_snapshot_us %.1f us\n", talvex::bench::Median(us));
  return 0;
}

}  // namespace

int main() {
  // The snapshot benchmark runs only if the refresh benchmark returned 0.
  if (const int rc = refreshBench(); rc != 0) return rc;
  return snapshotBench();
}
