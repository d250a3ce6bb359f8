// InstantVMCalls: the VM box's calls answering at once, for the benchmarks that time the box itself:
// every scan finds the same VMs, the configuration does nothing and there is no engine. BenchVM: one
// of those VMs.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/settings/vm_box_calls.hpp"

namespace talvex::bench {

// The benchmarks' VM number `index`: a stopped VMware guest in a folder of its own.
inline contracts::VMInstance BenchVM(int index) {
  contracts::VMInstance vm;
  const std::string name = "guest" + std::to_string(index);
  vm.ID = "d:/vms/" + name + "/" + name + ".vmx";
  vm.Name = name;
  vm.Provider = "vmware";
  vm.Status = "已停止";
  return vm;
}

class InstantVMCalls : public ui::VMBoxCalls {
 public:
  explicit InstantVMCalls(std::vector<contracts::VMInstance> vms) : vms_(std::move(vms)) {}

  std::vector<contracts::VMInstance> Scan() override { return vms_; }
  std::vector<contracts::VMInstance> ScanFresh() override { return vms_; }
  void SortInstances(std::vector<contracts::VMInstance>&) override {}
  vm::VMNetworkOutcome VirtualizationReady() override { return {}; }
  vm::GatewayConfiguration ConfigureGateway(std::string_view) override { return {}; }
  vm::VMNetworksResult ConfigureVMNetworks(std::span<const contracts::VMInstance>, std::string_view, int,
                                           const std::optional<contracts::Error>&) override {
    return {};
  }
  std::shared_ptr<ui::VMBoxEngine> Engine() override { return nullptr; }

 private:
  const std::vector<contracts::VMInstance> vms_;
};

}  // namespace talvex::bench
