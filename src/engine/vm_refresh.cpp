// The VM refresh: the host-only network state, the VM rows, the gateway kept in step with them and
// its readiness probe; and the idle refresh of engines without VM networking.
#include "engine/vm_refresh.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "applog/applog.hpp"
#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "engine/detail/process_table.hpp"
#include "engine/detail/vm_routes.hpp"
#include "engine/errors.hpp"
#include "vm/guest_network.hpp"
#include "vm/host_network.hpp"
#include "vm/status.hpp"

namespace talvex::engine {
namespace {

// Gap between detections of the host-only network in refreshGateway: a state checked 3 s ago is
// kept, one checked 5 s ago or more is detected again.
constexpr std::chrono::seconds kDetectEvery{5};
// Least gap between two VM row scans; a refresh request zeroes lastVMScan and makes the next scan
// due at once.
constexpr std::chrono::seconds kVMRefreshEvery{5};
// Least gap between two probes of the running gateway, measured from the last stored probe time.
constexpr std::chrono::seconds kProbeEvery{30};

// Every call does nothing: no rows, no stats, an empty gateway state.
class IdleVMRefresh final : public VMRefresh {
 public:
  void RefreshGateway(const contracts::ProfileSettings&) override {}
  std::optional<std::vector<contracts::VMStatusEntry>> RefreshVMStatus(const contracts::ProfileSettings&,
                                                                       const ProcessTable&,
                                                                       std::span<const contracts::NodeRecord>,
                                                                       const std::function<bool()>&) override {
    return std::nullopt;
  }
  void StopGateway() override {}
  void SetVMProvider(VMProvider) override {}
  void SetGatewayState(vm::GatewayState) override {}
  void KickVMRefresh() override {}
  std::map<std::string, vmgw::Stat> GatewayStats() const override { return {}; }
  vm::GatewayState CurrentGatewayState() const override { return {}; }
};

// True when `at` is unset or lies at least `every` before `now`.
bool dueSince(contracts::Time at, contracts::Time now, std::chrono::nanoseconds every) {
  // Zero unixNanos counts as never. With every = 5 s: at = 10 s, now = 14 s gives 4e9 < 5e9, not
  // due; now = 15 s is due.
  return at.unixNanos == 0 || now.unixNanos - at.unixNanos >= every.count();
}

// Turns the engine's nanosecond time into a wall clock point for vmgw::ProbeResult::At;
// duration_cast truncates where the clock's tick is coarser.
std::chrono::system_clock::time_point wallTime(contracts::Time at) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at.unixNanos)));
}

const char* flagText(bool on) { return on ? "true" : "false"; }

// The refresh's fields, shared with its probe threads, which may outlive the refresh.
struct RefreshState {
  // Set once in the constructor and read without mu.
  std::function<contracts::Time()> clock;
  // Set once in the constructor; called without mu, also from probe threads.
  GatewayLog log;

  std::mutex mu;  // over the fields below; never held while anything is called
  VMProvider vmProvider;
  contracts::Time lastVMScan;  // zero: the next VM-mode scan refreshes
  // Counts every zeroing of lastVMScan, so a refresh that ran beside one leaves it zero.
  std::uint64_t refreshRequests = 0;
  // The last detected or handed-in host-only network state, or the off state while the gateway is
  // disabled.
  vm::GatewayState gateway;
  // The running gateway; null when none runs. Only startGateway stores it, and only stopGateway or
  // a failed restart check takes it out.
  std::shared_ptr<VMGateway> gw;
  std::string gwHostIP;  // what gw was started with
  // Compared with gateway.Subnet in syncGatewayRuntime to tell that the host's network moved.
  std::string gwSubnet;
  // The last probe result, or a failed start's detail; read into the verdict of every row scan.
  vmgw::ProbeResult gwProbe;
  contracts::Time gwProbeAt;  // zero: never
  // True while a probe thread runs, so at most one probe runs at a time.
  bool gwProbing = false;

  // Caller holds mu.
  void requestRefreshLocked() {
    lastVMScan = {};
    ++refreshRequests;
  }
};

// The probe of `gateway` on a thread of its own; gwProbing is set by the caller and cleared here on
// every way out.
void startProbe(const std::shared_ptr<RefreshState>& state, std::shared_ptr<VMGateway> gateway) {
  // The lambda holds its own shared_ptr copies, so the state and the gateway live until the thread
  // ends, even after the refresh is gone.
  auto run = [state, gateway = std::move(gateway)] {
    crash::Handle(crash::kSiteEngineProbe, [&] {
      const vmgw::ProbeResult result = gateway->Probe();
      state->log(std::string("probe ready=") + flagText(result.Ready) + " dns=" + flagText(result.DNSCheck) +
                 " upstream=" + flagText(result.UpstreamCheck) + " traffic=" + flagText(result.TrafficCheck) +
                 " detail=" + result.Detail);
      // The clock is read before taking mu, which is never held across a call.
      const contracts::Time now = state->clock();
      std::lock_guard lock(state->mu);
      state->gwProbe = result;
      state->gwProbeAt = now;
      state->requestRefreshLocked();
    });
    // Cleared after the handled body, under a lock of its own, so the next scheduleProbe may start
    // another probe.
    std::lock_guard lock(state->mu);
    state->gwProbing = false;
  };
  // If the thread cannot be made, the flag is cleared before rethrowing; left set, no later probe
  // could start.
  try {
    std::thread(std::move(run)).detach();
  } catch (...) {
    std::lock_guard lock(state->mu);
    state->gwProbing = false;
    throw;
  }
}

class GatewayVMRefresh final : public VMRefresh {
 public:
  explicit GatewayVMRefresh(VMRefreshOptions options)
      : detect_(std::move(options.detect)),
        resolveIPs_(std::move(options.resolveIPs)),
        gateways_(std::move(options.gateways)),
        state_(std::make_shared<RefreshState>()) {
    // Defaults: detection and ARP resolution from the vm library, the real clock, and the "gw" log
    // category.
    if (!detect_) detect_ = [](std::string_view prefix) { return vm::DetectGatewayStateFor(prefix); };
    if (!resolveIPs_) {
      resolveIPs_ = [](std::span<const contracts::VMInstance> vms, const std::map<std::string, std::string>& plan) {
        return vm::ResolveVMIPs(vms, plan);
      };
    }
    state_->clock = options.clock ? std::move(options.clock) : [] { return contracts::Now(); };
    state_->log = options.log ? std::move(options.log) : [](const std::string& line) {
      applog::Logf(kGatewayLogCategory, "%s", line);
    };
  }

  void RefreshGateway(const contracts::ProfileSettings& settings) override { refreshGateway(settings); }

  std::optional<std::vector<contracts::VMStatusEntry>> RefreshVMStatus(
      const contracts::ProfileSettings& settings, const ProcessTable& processes,
      std::span<const contracts::NodeRecord> nodes, const std::function<bool()>& mayStart) override {
    return refreshVMStatus(settings, processes, nodes, mayStart);
  }

  void StopGateway() override { stopGateway(); }

  // The new provider is used on the next scan without waiting out kVMRefreshEvery.
  void SetVMProvider(VMProvider provider) override {
    std::lock_guard lock(state_->mu);
    state_->vmProvider = std::move(provider);
    state_->requestRefreshLocked();
  }

  // A later refreshGateway replaces this state once its CheckedAt is kDetectEvery old.
  void SetGatewayState(vm::GatewayState gateway) override {
    std::lock_guard lock(state_->mu);
    state_->gateway = std::move(gateway);
    state_->requestRefreshLocked();
  }

  void KickVMRefresh() override {
    std::lock_guard lock(state_->mu);
    state_->requestRefreshLocked();
  }

  // gw is copied under the lock and asked outside it; the copy keeps it alive if stopGateway runs
  // meanwhile.
  std::map<std::string, vmgw::Stat> GatewayStats() const override {
    std::shared_ptr<VMGateway> gw;
    {
      std::lock_guard lock(state_->mu);
      gw = state_->gw;
    }
    if (!gw) return {};
    return gw->Stats();
  }

  vm::GatewayState CurrentGatewayState() const override {
    std::lock_guard lock(state_->mu);
    return state_->gateway;
  }

 private:
  contracts::Time now() const { return state_->clock(); }
  void gwTrace(const std::string& line) const { state_->log(line); }

  // Disabled: the off state, stamped now. Enabled: detection runs without the lock and only when
  // due; two calls at once may both detect, and the later store wins.
  void refreshGateway(const contracts::ProfileSettings& settings) {
    const contracts::Time at = now();
    if (!settings.VMGatewayEnabled) {
      vm::GatewayState off;
      off.CheckedAt = at;
      off.Err = std::string(kGatewayOff);
      std::lock_guard lock(state_->mu);
      state_->gateway = std::move(off);
      return;
    }
    {
      std::lock_guard lock(state_->mu);
      if (!dueSince(state_->gateway.CheckedAt, at, kDetectEvery)) return;
    }
    vm::GatewayState detected = detect_(settings.VMSubnet);
    std::lock_guard lock(state_->mu);
    state_->gateway = std::move(detected);
  }

  bool gatewayConfigured(const contracts::ProfileSettings& settings) const {
    if (!settings.VMGatewayEnabled) return false;
    std::lock_guard lock(state_->mu);
    return state_->gateway.Configured;
  }

  std::optional<std::vector<contracts::VMStatusEntry>> refreshVMStatus(const contracts::ProfileSettings& settings,
                                                                       const ProcessTable& processes,
                                                                       std::span<const contracts::NodeRecord> nodes,
                                                                       const std::function<bool()>& mayStart) {
    VMProvider provider;
    std::uint64_t requestsSeen = 0;
    const contracts::Time at = now();
    {
      std::lock_guard lock(state_->mu);
      // No rows without a provider or before kVMRefreshEvery has passed since the last finished
      // scan.
      if (!state_->vmProvider || !dueSince(state_->lastVMScan, at, kVMRefreshEvery)) return std::nullopt;
      provider = state_->vmProvider;
      // Remembered so a request arriving during this scan keeps lastVMScan zero.
      requestsSeen = state_->refreshRequests;
    }
    const std::vector<contracts::VMInstance> vms = withoutExcluded(provider(), settings.VMExcludedIDs);
    std::map<std::string, std::string> plan = core::PlanLanIPs(vms, settings.VMSubnet);
    for (const auto& [id, actual] : resolveIPs_(vms, plan)) {
      std::string& planned = plan[id];
      if (!planned.empty() && planned != actual) {
        gwTrace(contracts::Format(kArpCorrectionLine, id, actual, planned));
      }
      planned = actual;
    }
    // Read once, so the gateway sync and the rows' verdict agree.
    const bool configured = gatewayConfigured(settings);
    syncGatewayRuntime(settings, configured, vms, plan, nodes, mayStart);

    vmgw::ProbeResult probe;
    {
      std::lock_guard lock(state_->mu);
      probe = state_->gwProbe;
    }
    // Only VM host processes can run a VM, and the rows look at no other.
    std::vector<core::ProcessSnapshot> hosts;
    for (const core::ProcessSnapshot* process : orderedProcesses(processes)) {
      if (core::IsVMHostProcess(process->ProcessName)) hosts.push_back(*process);
    }
    const vm::GatewayVerdict verdict{configured,   probe.GatewayReady, probe.Ready,
                                     probe.Forwarding, probe.Detail,   probe.Summary};
    std::vector<contracts::VMStatusEntry> rows = vm::BuildStatus(vms, hosts, settings.VMRules, plan, verdict);
    // Node ID to host; try_emplace keeps the first node of a repeated ID. The views point into
    // nodes, which outlives the map.
    std::unordered_map<std::string_view, std::string_view> hostOf;
    for (const contracts::NodeRecord& node : nodes) hostOf.try_emplace(node.ID, node.Host);
    for (contracts::VMStatusEntry& row : rows) {
      const auto host = hostOf.find(row.NodeID);
      row.NodeIP = host == hostOf.end() ? std::string() : std::string(host->second);
    }

    // Taken before the lock, which is never held across the clock call.
    const contracts::Time done = now();
    std::lock_guard lock(state_->mu);
    // A request that came while this refresh ran (a probe's result, a new state) wants another one.
    if (state_->refreshRequests == requestsSeen) state_->lastVMScan = done;
    return rows;
  }

  // Listed IDs are trimmed and lowercased, VM IDs only lowercased: " ABC " excludes "abc" and
  // "Abc".
  static std::vector<contracts::VMInstance> withoutExcluded(std::vector<contracts::VMInstance> vms,
                                                            std::span<const std::string> excludedIDs) {
    if (excludedIDs.empty()) return vms;
    std::set<std::string, std::less<>> excluded;
    for (const std::string& id : excludedIDs) excluded.insert(contracts::ToLowerASCII(contracts::TrimSpace(id)));
    std::erase_if(vms, [&](const contracts::VMInstance& vm) {
      return excluded.contains(contracts::ToLowerASCII(vm.ID));
    });
    return vms;
  }

  // Stops the gateway when the profile is inactive, the gateway unconfigured or the network
  // unknown; restarts it when the network moved; otherwise updates or starts it, then maybe
  // probes.
  void syncGatewayRuntime(const contracts::ProfileSettings& settings, bool configured,
                          std::span<const contracts::VMInstance> vms, const std::map<std::string, std::string>& plan,
                          std::span<const contracts::NodeRecord> nodes, const std::function<bool()>& mayStart) {
    if (!settings.IsActive || !configured) {
      stopGateway();
      return;
    }
    vm::GatewayState gateway;
    std::shared_ptr<VMGateway> gw;
    bool moved = false;
    {
      std::lock_guard lock(state_->mu);
      gateway = state_->gateway;
      gw = state_->gw;
      // Only a running gateway can have moved; compared with the addresses it was started with.
      moved = gw && (state_->gwHostIP != gateway.HostIP || state_->gwSubnet != gateway.Subnet);
    }
    // No host address or subnet means no host-only network to listen on.
    if (gateway.HostIP.empty() || gateway.Subnet.empty()) {
      stopGateway();
      return;
    }
    const std::vector<VMRoute> routes = buildVMRoutes(vms, plan, settings.VMRules, nodes);
    // A gateway still listening on the network the host left serves no guest: start it over.
    if (moved) {
      stopGateway();
      gw.reset();
    }
    // A running gateway on the same network is updated in place, not restarted.
    if (gw) {
      gw->UpdateRoutes(routes);
      gw->SetRemoteDNS(settings.RemoteDNS);
    } else if (!startGateway(gateway, routes, settings.RemoteDNS, mayStart)) {
      return;
    }
    scheduleProbe(mayStart);
  }

  // False when no gateway was started.
  bool startGateway(const vm::GatewayState& gateway, const std::vector<VMRoute>& routes, bool remoteDNS,
                    const std::function<bool()>& mayStart) {
    // Checked before any work, so a stopping engine starts nothing.
    if (!mayStart()) return false;
    // The log lambda holds the state, not this, so lines still reach the log after the refresh is
    // gone.
    std::shared_ptr<VMGateway> fresh = gateways_->New([state = state_](const std::string& line) { state->log(line); });
    const std::uint32_t ifIndex = gateways_->InterfaceIndexForIP(gateway.HostIP);
    gwTrace(contracts::Format(kGatewayStartLine, gateway.HostIP, gateway.Subnet, ifIndex, routes.size()));
    const contracts::Status started = fresh->Start(gateway.HostIP, gateway.Subnet, routes, ifIndex, remoteDNS);
    // The failure becomes the probe result so the rows show it; gw stays unset, so the next due
    // scan tries again. gwProbeAt is untouched.
    if (!started.ok()) {
      vmgw::ProbeResult failed;
      failed.Detail = std::string(kGatewayStartFailedPrefix) + started.error().message();
      failed.At = wallTime(now());
      std::lock_guard lock(state_->mu);
      state_->gwProbe = std::move(failed);
      return false;
    }
    {
      std::lock_guard lock(state_->mu);
      state_->gw = fresh;
      state_->gwHostIP = gateway.HostIP;
      state_->gwSubnet = gateway.Subnet;
    }
    // Stored before asking, so an engine Stop either finds this gateway or is seen here.
    if (mayStart()) return true;
    // Stopped here only if still stored; if stopGateway already took it, that call stops it.
    bool ours = false;
    {
      std::lock_guard lock(state_->mu);
      ours = state_->gw == fresh;
      if (ours) state_->gw.reset();
    }
    if (ours) fresh->Stop();
    return false;
  }

  void scheduleProbe(const std::function<bool()>& mayStart) {
    if (!mayStart()) return;
    std::shared_ptr<VMGateway> gw;
    const contracts::Time at = now();
    {
      std::lock_guard lock(state_->mu);
      // Nothing when no gateway runs, a probe is running or the last probe is under 30 s old; a
      // fresh gateway has a zero gwProbeAt and is probed at once.
      if (!state_->gw || state_->gwProbing || !dueSince(state_->gwProbeAt, at, kProbeEvery)) return;
      state_->gwProbing = true;
      gw = state_->gw;
    }
    startProbe(state_, std::move(gw));
  }

  // Takes the gateway out and clears its record under the lock, then stops it outside; a second
  // call finds none and stops nothing.
  void stopGateway() {
    std::shared_ptr<VMGateway> gw;
    {
      std::lock_guard lock(state_->mu);
      gw = std::move(state_->gw);
      state_->gwHostIP.clear();
      state_->gwSubnet.clear();
      state_->gwProbe = {};
      state_->gwProbeAt = {};
    }
    if (gw) gw->Stop();
  }

  // Replaceable by options; the defaults call the vm library.
  std::function<vm::GatewayState(std::string_view)> detect_;
  std::function<std::map<std::string, std::string>(std::span<const contracts::VMInstance>,
                                                   const std::map<std::string, std::string>&)>
      resolveIPs_;
  const std::shared_ptr<VMGatewayFactory> gateways_;
  const std::shared_ptr<RefreshState> state_;
};

}  // namespace

// For engines without VM networking.
std::unique_ptr<VMRefresh> NewIdleVMRefresh() { return std::make_unique<IdleVMRefresh>(); }

// Empty option functions get the defaults filled in by the constructor.
std::unique_ptr<VMRefresh> NewVMRefresh(VMRefreshOptions options) {
  return std::make_unique<GatewayVMRefresh>(std::move(options));
}

}  // namespace talvex::engine
