// VMRefresh: the VM half of a scan in VM mode with an active profile: the host-only network state,
// the VM status rows and the VM gateway that is started, updated or stopped to match them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/time.hpp"
#include "engine/process_capture.hpp"
#include "engine/vm_gateway.hpp"
#include "vm/gateway_state.hpp"
#include "vmgw/stat.hpp"

namespace talvex::engine {

// The current VM list (the VM scan), for the VM refresh.
using VMProvider = std::function<std::vector<contracts::VMInstance>()>;

// Called only by the engine: RefreshGateway and RefreshVMStatus from its scans, which never overlap,
// and StopGateway from Stop, which may run beside a scan that Stop gave up waiting for; the setters
// and GatewayStats from any thread. The engine holds none of its locks while it calls here.
class VMRefresh {
 public:
  virtual ~VMRefresh() = default;

  // Brings the host-only network state up to date when its detection is due.
  virtual void RefreshGateway(const contracts::ProfileSettings& settings) = 0;

  // New VM status rows when a VM refresh was due, none when not (the engine keeps its rows). Before
  // anything is started (the gateway, a probe) `mayStart` must be asked: it is false once Stop has
  // run, because Stop may have given up waiting for this scan and already stopped the gateway. A
  // start that was granted and lands after Stop must be undone by the caller that made it.
  virtual std::optional<std::vector<contracts::VMStatusEntry>> RefreshVMStatus(
      const contracts::ProfileSettings& settings, const ProcessTable& processes,
      std::span<const contracts::NodeRecord> nodes, const std::function<bool()>& mayStart) = 0;

  // Stops the running gateway, if any; Stop of the engine ends with it.
  virtual void StopGateway() = 0;

  // Each makes the next refresh due: a new VM list source (none: no VM refresh happens), a new
  // host-only network state, or just a request.
  virtual void SetVMProvider(VMProvider provider) = 0;
  virtual void SetGatewayState(vm::GatewayState state) = 0;
  virtual void KickVMRefresh() = 0;

  // The running gateway's counters by LAN address; empty when none runs.
  virtual std::map<std::string, vmgw::Stat> GatewayStats() const = 0;
  // The host-only network state as last detected, switched off or handed in.
  virtual vm::GatewayState CurrentGatewayState() const = 0;
};

// A VM refresh that detects nothing, reports no rows and starts nothing.
std::unique_ptr<VMRefresh> NewIdleVMRefresh();

// What the real VM refresh reaches the system through.
struct VMRefreshOptions {
  // The host-only network state for the profile's prefix; stamps its own CheckedAt. Empty:
  // vm::DetectGatewayStateFor.
  std::function<vm::GatewayState(std::string_view prefix)> detect;
  // VM ID → the address ARP found the VM at. Empty: vm::ResolveVMIPs.
  std::function<std::map<std::string, std::string>(std::span<const contracts::VMInstance> vms,
                                                   const std::map<std::string, std::string>& plan)>
      resolveIPs;
  // Required.
  std::shared_ptr<VMGatewayFactory> gateways;
  // Empty: contracts::Now.
  std::function<contracts::Time()> clock;
  // One line under the application log's "gw"; gwTrace. Empty: applog::Logf("gw", "%s", line).
  GatewayLog log;
};

// The VM refresh over `options`, without a VM provider and with no gateway running. Its probe runs on
// a thread of its own that shares the refresh's state, so it may outlive the refresh.
std::unique_ptr<VMRefresh> NewVMRefresh(VMRefreshOptions options);

}  // namespace talvex::engine
