/*
 * Binds the VM box's interface to the VM package and to the application state's engine.
 * SystemVMCalls either calls the package-level scans or, when given a system of its own, completes
 * it once and keeps a Discovery over it. Each configuration call passes system(), which falls back
 * to the default system. Engine wraps the state's current runtime in a new adapter on each call,
 * so no caller holds an engine before the runtime exists.
 */
#include "ui/settings/vm_box_calls.hpp"

#include <utility>

#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::ui {

namespace {

// The engine lives as long as the state, which outlives every page: a plain pointer is enough.
class StateEngine : public VMBoxEngine {
 public:
  explicit StateEngine(engine::Engine& engine) : engine_(engine) {}
  // Each call forwards unchanged to the state's engine.
  void SetVMRules(std::span<const contracts::VMRule> rules) override { engine_.SetVMRules(rules); }
  void SetGatewayState(vm::GatewayState state) override { engine_.SetGatewayState(std::move(state)); }
  void KickVMRefresh() override { engine_.KickVMRefresh(); }

 private:
  engine::Engine& engine_;
};

}  // namespace

SystemVMCalls::SystemVMCalls(AppState& state, std::optional<vm::System> system)
    : state_(state),
      system_(system ? std::optional<vm::System>(vm::Completed(std::move(*system))) : std::nullopt),
      discovery_(system_ ? std::make_unique<vm::Discovery>(*system_) : nullptr) {}

SystemVMCalls::~SystemVMCalls() = default;

// A copy on each call; without seams of its own, the default system.
vm::System SystemVMCalls::system() const { return system_ ? *system_ : vm::DefaultSystem(); }

std::vector<contracts::VMInstance> SystemVMCalls::Scan() { return discovery_ ? discovery_->Scan() : vm::Scan(); }

std::vector<contracts::VMInstance> SystemVMCalls::ScanFresh() {
  return discovery_ ? discovery_->ScanFresh() : vm::ScanFresh();
}

void SystemVMCalls::SortInstances(std::vector<contracts::VMInstance>& vms) { vm::SortInstances(vms); }

vm::VMNetworkOutcome SystemVMCalls::VirtualizationReady() { return vm::VirtualizationReady(system()); }

vm::GatewayConfiguration SystemVMCalls::ConfigureGateway(std::string_view prefix) {
  return vm::ConfigureGateway(system(), prefix);
}

vm::VMNetworksResult SystemVMCalls::ConfigureVMNetworks(std::span<const contracts::VMInstance> vms,
                                                        std::string_view prefix, int vmnetID,
                                                        const std::optional<contracts::Error>& hostSetupError) {
  return vm::ConfigureVMNetworks(system(), vms, prefix, vmnetID, hostSetupError);
}

std::shared_ptr<VMBoxEngine> SystemVMCalls::Engine() {
  engine::Engine* engine = state_.Runtime();
  // Null before the runtime starts; callers then skip the engine.
  if (engine == nullptr) return nullptr;
  return std::make_shared<StateEngine>(*engine);
}

}  // namespace talvex::ui
