// Instance: one hit of a provider scan, before it becomes a VMInstance.
#pragma once

#include <string>

#include "contracts/models.hpp"

namespace talvex::vm::detail {

struct Instance {
  std::string ID;        // the VM key: normalised .vmx path, normalised UUID or Hyper-V Id
  std::string Name;
  std::string Provider;  // "vmware", "virtualbox" or "hyperv"
  std::string Path;      // the .vmx path as found (VMware only)
  bool Running = false;
  std::string Mac;       // upper case (VMware only)

  friend bool operator==(const Instance&, const Instance&) = default;
};

inline constexpr std::string_view kRunning = "运行中";
inline constexpr std::string_view kStopped = "已停止";

// ID, Name, Provider, Status, VmxPath and Mac; the rest stays empty for the callers.
inline contracts::VMInstance ToVMInstance(const Instance& hit) {
  contracts::VMInstance vm;
  vm.ID = hit.ID;
  vm.Name = hit.Name;
  vm.Provider = hit.Provider;
  vm.Status = std::string(hit.Running ? kRunning : kStopped);
  vm.VmxPath = hit.Path;
  vm.Mac = hit.Mac;
  return vm;
}

}  // namespace talvex::vm::detail
