// The VirtualBox scan over VBoxManage's two lists.
#include "vm/detail/virtualbox_scan.hpp"

#include <set>
#include <string>

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "vm/detail/vm_patterns.hpp"
#include "vm/tools.hpp"

namespace talvex::vm::detail {
namespace {

struct ListedVM {
  std::string name;
  std::string id;
};

// Lines that virtualBoxLine rejects are dropped. Each UUID goes through NormalizeVBUUID, so the
// entries of both lists compare as equal keys.
std::vector<ListedVM> listedVMs(std::string_view output) {
  std::vector<ListedVM> vms;
  for (std::string_view line : contracts::Split(output, "\n")) {
    const std::optional<VirtualBoxLine> match = virtualBoxLine(contracts::TrimSpace(line));
    if (!match) continue;
    vms.push_back({std::string(contracts::TrimSpace(match->name)), core::NormalizeVBUUID(match->uuid)});
  }
  return vms;
}

}  // namespace

std::vector<Instance> scanVirtualBox(const System& system) {
  const std::string tool = vboxManage(system);
  if (tool.empty()) return {};
  const platform::ChildProcessResult all = runTool(system, tool, {"list", "vms"});
  // A failed "list vms" returns nothing, and "list runningvms" is then not run at all.
  if (!all.status.ok()) return {};
  std::set<std::string> running;
  const platform::ChildProcessResult started = runTool(system, tool, {"list", "runningvms"});
  // When "list runningvms" fails, the set stays empty and every VM is reported as stopped.
  if (started.status.ok()) {
    for (ListedVM& vm : listedVMs(started.output)) running.insert(std::move(vm.id));
  }
  std::vector<Instance> vms;
  for (ListedVM& listed : listedVMs(all.output)) {
    // Entries whose normalised UUID is empty are skipped.
    if (listed.id.empty()) continue;
    Instance vm;
    // Running is looked up before the id is moved out of listed.
    vm.Running = running.contains(listed.id);
    vm.ID = std::move(listed.id);
    vm.Name = std::move(listed.name);
    vm.Provider = "virtualbox";
    vms.push_back(std::move(vm));
  }
  return vms;
}

}  // namespace talvex::vm::detail
