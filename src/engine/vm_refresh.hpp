// VMRefresh: the VM half of a scan in VM mode with an active profile: the host-only network state,
// the VM status rows and the VM gateway that is started, updated or stopped to match them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "contracts/models.hpp"
#include "engine/process_capture.hpp"

namespace talvex::engine {

// Called only by the engine: RefreshGateway and RefreshVMStatus from its scans, which never overlap,
// and StopGateway from Stop, which may run beside a scan that Stop gave up waiting for. The engine
// holds none of its locks while it calls here.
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
};

// A VM refresh that detects nothing, reports no rows and starts nothing.
std::unique_ptr<VMRefresh> NewIdleVMRefresh();

}  // namespace talvex::engine
