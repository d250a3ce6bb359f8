// VMBoxCalls: everything the settings page's VM box asks of the VM package and of the control
// engine, as one small interface. The production form (SystemVMCalls) is the package's scans and
// configuration over one set of seams and the application state's engine; tests put fakes and a
// recording engine in its place.
//
// Threads: Scan runs on the box's scan task, ScanFresh to ConfigureVMNetworks on its configuration
// task, Engine and the engine's calls on the window thread. The tool runs behind them block their
// caller for up to 8 s each.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/models.hpp"
#include "vm/discovery.hpp"
#include "vm/gateway_state.hpp"
#include "vm/guest_network.hpp"
#include "vm/host_network.hpp"
#include "vm/system.hpp"

namespace talvex::ui {

class AppState;

// The control engine's VM half as the box tells it.
class VMBoxEngine {
 public:
  virtual ~VMBoxEngine() = default;
  virtual void SetVMRules(std::span<const contracts::VMRule> rules) = 0;
  virtual void SetGatewayState(vm::GatewayState state) = 0;
  virtual void KickVMRefresh() = 0;
};

class VMBoxCalls {
 public:
  virtual ~VMBoxCalls() = default;

  virtual std::vector<contracts::VMInstance> Scan() = 0;
  virtual std::vector<contracts::VMInstance> ScanFresh() = 0;
  virtual void SortInstances(std::vector<contracts::VMInstance>& vms) = 0;
  virtual vm::VMNetworkOutcome VirtualizationReady() = 0;
  virtual vm::GatewayConfiguration ConfigureGateway(std::string_view prefix) = 0;
  virtual vm::VMNetworksResult ConfigureVMNetworks(std::span<const contracts::VMInstance> vms,
                                                   std::string_view prefix, int vmnetID,
                                                   const std::optional<contracts::Error>& hostSetupError) = 0;
  // The engine as it is now; null when there is none (before the runtime starts).
  virtual std::shared_ptr<VMBoxEngine> Engine() = 0;
};

// The VM package's functions over `system` (none: the package-level scans and vm::DefaultSystem(),
// with the process's one Hyper-V cache) and `state`'s engine. The state must outlive it.
class SystemVMCalls : public VMBoxCalls {
 public:
  SystemVMCalls(AppState& state, std::optional<vm::System> system = std::nullopt);
  ~SystemVMCalls() override;

  std::vector<contracts::VMInstance> Scan() override;
  std::vector<contracts::VMInstance> ScanFresh() override;
  void SortInstances(std::vector<contracts::VMInstance>& vms) override;
  vm::VMNetworkOutcome VirtualizationReady() override;
  vm::GatewayConfiguration ConfigureGateway(std::string_view prefix) override;
  vm::VMNetworksResult ConfigureVMNetworks(std::span<const contracts::VMInstance> vms, std::string_view prefix,
                                           int vmnetID, const std::optional<contracts::Error>& hostSetupError) override;
  std::shared_ptr<VMBoxEngine> Engine() override;

 private:
  vm::System system() const;

  AppState& state_;
  // Set when the calls run over seams of their own; the discovery keeps their Hyper-V cache.
  const std::optional<vm::System> system_;
  const std::unique_ptr<vm::Discovery> discovery_;
};

}  // namespace talvex::ui
