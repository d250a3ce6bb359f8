// The address plan, the per-VM configuration, the run over all VMs, the tool check and the ARP
// resolution of guest addresses.
#include "vm/guest_network.hpp"

#include <set>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "vm/detail/dhcp_reservation.hpp"
#include "vm/detail/dotted_ipv4.hpp"
#include "vm/detail/guest_address.hpp"
#include "vm/detail/guest_texts.hpp"
#include "vm/detail/nic_settings.hpp"
#include "vm/detail/vmnet_dhcp.hpp"
#include "vm/detail/vmware_scan.hpp"
#include "vm/tools.hpp"

namespace talvex::vm {
namespace {

// Provider values compared against vm.Provider. Any other value, empty included, takes the VMware
// path in ApplyVMNetwork and counts as VMware for the DHCP restart in ConfigureVMNetworks.
constexpr std::string_view kVMware = "vmware";
constexpr std::string_view kVirtualBox = "virtualbox";
constexpr std::string_view kHyperV = "hyperv";

std::string_view lastPart(std::string_view address) {
  const std::size_t dot = address.rfind('.');
  return dot == std::string_view::npos ? address : address.substr(dot + 1);
}

// Asked afresh: the scan's status may be minutes old.
bool runningNow(const System& system, const contracts::VMInstance& vm) {
  // A status that already reads as running is taken as is; only a VM that looks stopped is checked
  // again with a tool.
  if (detail::vmRunning(vm.Status)) return true;
  if (vm.Provider == kVirtualBox) {
    const std::string vbox = vboxManage(system);
    const std::string name = contracts::ToLowerASCII(contracts::TrimSpace(vm.Name));
    if (vbox.empty() || name.empty()) return false;
    const platform::ChildProcessResult run = runTool(system, vbox, {"list", "runningvms"});
    // A failed listing counts as not running; otherwise the lowercased name is looked for anywhere
    // in the lowercased output.
    return run.status.ok() && contracts::ToLowerASCII(run.output).find(name) != std::string::npos;
  }
  // A VMware VM with no .vmx path cannot be matched against vmrun's list, so it counts as not
  // running.
  if (vm.VmxPath.empty()) return false;
  // The same "vmrun -T ws list" as the scan; a failing vmrun lists nothing.
  return detail::runningVMware(system).keys.contains(core::NormalizeVMPath(vm.VmxPath));
}

VMNetworkOutcome failure(std::string message) { return {false, std::move(message)}; }

// Each change is read back before the next one starts: the .vmx card is written and verified, then
// the DHCP reservation is written and verified. The first step that does not hold ends the run
// with its own message, and later steps are not attempted.
VMNetworkOutcome applyVMware(const System& system, const contracts::VMInstance& vm, const std::string& ip, int vmnetID,
                             const std::string& mac) {
  if (vm.VmxPath.empty()) return failure(std::string(detail::kNoVMXForNIC));
  if (auto written = detail::writeVMXNetwork(system, vm.VmxPath, vmnetID, mac); !written.ok()) {
    return failure(std::string(detail::kWriteVMXStepFailed) + written.error().message());
  }
  if (VMNetworkOutcome check = detail::verifyVMXNetwork(system, vm.VmxPath, vmnetID, mac); !check.OK) return check;
  auto note = detail::applyVMwareDhcpReservation(system, mac, ip);
  if (!note.ok()) return failure(contracts::Format(detail::kReservationFailed, vmnetID, note.error()));
  // A successful call that returns an empty note is treated as no reservation having been written.
  if (note->empty()) return failure(contracts::Format(detail::kReservationNotWritten, ip));
  const VMNetworkOutcome reserved = detail::verifyDhcpReservation(system, mac, ip);
  if (!reserved.OK) return failure(std::string(detail::kReservationReadBackFailed) + reserved.Message);
  return {true, contracts::Format(detail::kVMwareNICDone, vmnetID, mac, *note)};
}

}  // namespace

std::map<std::string, std::string> PlanVMIPs(std::span<const contracts::VMInstance> vms, std::string_view prefixText) {
  std::string_view prefix = contracts::TrimSpace(prefixText);
  // One trailing dot is dropped, so "192.168.170." and "192.168.170" plan the same addresses; a
  // second trailing dot stays and fails the parse below.
  if (prefix.ends_with('.')) prefix.remove_suffix(1);
  // Any other shape would plan texts that are no addresses, or MACs all alike.
  if (!detail::parseDottedIPv4(prefix, 3)) return {};
  const std::string network = std::string(prefix) + ".0";

  // Indexed like vms; an empty slot means the VM has no address yet.
  std::vector<std::string> planned(vms.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    const std::string_view kept = contracts::TrimSpace(vms[i].LanIP);
    if (kept.empty() || !detail::ipInSubnet(kept, network, "255.255.255.0") || lastPart(kept) == "1") continue;
    // When two VMs keep the same LanIP, the earlier one wins and the later one is planned afresh
    // in the second pass.
    if (taken.insert(std::string(kept)).second) planned[i] = std::string(kept);
  }
  // The counter only grows, so the second pass scans .2 to .254 once overall: with .2 kept by one
  // VM, the next two unplanned VMs get .3 and .4.
  int counter = 2;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    if (!planned[i].empty()) continue;
    while (counter <= 254 && taken.contains(contracts::Format("%s.%d", prefix, counter))) ++counter;
    // Once .254 is passed, every VM still unplanned is left out of the plan.
    if (counter > 254) break;
    planned[i] = contracts::Format("%s.%d", prefix, counter);
    taken.insert(planned[i]);
  }
  std::map<std::string, std::string> plan;
  for (std::size_t i = 0; i < vms.size(); ++i) {
    // VMs sharing an ID end up as one entry, with the later VM's address winning.
    if (!planned[i].empty()) plan.insert_or_assign(vms[i].ID, planned[i]);
  }
  return plan;
}

VMNetworkOutcome ApplyVMNetwork(const System& system, const contracts::VMInstance& vm, std::string_view ipText,
                                int vmnetID) {
  if (vmnetID <= 0) vmnetID = 1;
  const std::string ip(contracts::TrimSpace(ipText));
  if (ip.empty()) return failure(std::string(detail::kNoPlannedIP));
  // The MAC depends only on the address, so reapplying the same address expects the same MAC in
  // the .vmx and in the reservation.
  const std::string mac = detail::vmMacForIP(ip);
  // This read-back runs before the running check, so a running VMware VM whose card and
  // reservation already match reports success instead of being refused.
  if (vm.Provider == kVMware && !vm.VmxPath.empty() &&
      detail::verifyVMXNetwork(system, vm.VmxPath, vmnetID, mac).OK &&
      detail::verifyDhcpReservation(system, mac, ip).OK) {
    return {true, contracts::Format(detail::kAlreadyConfigured, vmnetID)};
  }
  if (runningNow(system, vm)) return failure(std::string(detail::kVMRunning));
  // Hyper-V is checked only after the running check, so a running Hyper-V VM gets the running
  // message.
  if (vm.Provider == kHyperV) return failure(std::string(detail::kHyperVManual));
  // The address and vmnetID are not passed on here, yet an empty address has already failed this
  // VM above.
  if (vm.Provider == kVirtualBox) return detail::configureVirtualBoxNIC(system, vm);
  return applyVMware(system, vm, ip, vmnetID, mac);
}

VMNetworkOutcome ApplyVMNetwork(const contracts::VMInstance& vm, std::string_view ip, int vmnetID) {
  return ApplyVMNetwork(DefaultSystem(), vm, ip, vmnetID);
}

VMNetworksResult ConfigureVMNetworks(const System& system, std::span<const contracts::VMInstance> vms,
                                     std::string_view prefix, int vmnetID,
                                     const std::optional<contracts::Error>& hostSetupError) {
  VMNetworksResult result;
  result.Plan = PlanVMIPs(vms, prefix);
  result.VMnetID = vmnetID;
  result.Subnet = std::string(prefix);
  if (hostSetupError) result.GatewayErr = hostSetupError->message();

  std::set<std::string> vmwareIDs;
  for (const contracts::VMInstance& vm : vms) {
    const auto planned = result.Plan.find(vm.ID);
    // A VM left out of the plan is given an empty address, which ApplyVMNetwork turns into its
    // no-planned-address failure.
    const std::string ip = planned == result.Plan.end() ? std::string() : planned->second;
    const VMNetworkOutcome outcome = ApplyVMNetwork(system, vm, ip, vmnetID);
    result.Results.insert_or_assign(vm.ID, contracts::VMNetworkResult{outcome.OK, outcome.Message, system.wallNow()});
    // Every VM on the VMware path counts, failed or not, so one such VM is enough to trigger the
    // restart.
    if (vm.Provider != kVirtualBox && vm.Provider != kHyperV) vmwareIDs.insert(vm.ID);
  }

  if (!vmwareIDs.empty()) {
    // The reservations take effect only once the service rereads its file.
    const contracts::Status restart = detail::restartVMwareDHCP(system);
    if (restart.ok()) {
      result.DHCPNote = std::string(detail::kDhcpRestarted);
    } else {
      const std::string& why = restart.error().message();
      result.DHCPNote = std::string(detail::kDhcpRestartFailed) + why;
      // Only entries that were successes are downgraded, already-configured VMs included; failures
      // keep their own message.
      for (const std::string& id : vmwareIDs) {
        contracts::VMNetworkResult& entry = result.Results[id];
        if (!entry.OK) continue;
        entry.OK = false;
        entry.Message += contracts::Format(detail::kDhcpRestartFailedSuffix, why);
      }
    }
  }
  // Counted after the downgrade, so OKCount matches the final flags.
  for (const auto& [id, entry] : result.Results) result.OKCount += entry.OK ? 1 : 0;
  return result;
}

VMNetworksResult ConfigureVMNetworks(std::span<const contracts::VMInstance> vms, std::string_view prefix, int vmnetID,
                                     const std::optional<contracts::Error>& hostSetupError) {
  return ConfigureVMNetworks(DefaultSystem(), vms, prefix, vmnetID, hostSetupError);
}

VMNetworkOutcome VirtualizationReady(const System& system) {
  if (!vmwareTool(system, "vmrun.exe").empty() || !vboxManage(system).empty()) return {true, ""};
  return failure(std::string(detail::kNotInstalled));
}

VMNetworkOutcome VirtualizationReady() { return VirtualizationReady(DefaultSystem()); }

std::map<std::string, std::string> ResolveVMIPs(const System& system, std::span<const contracts::VMInstance> vms,
                                                const std::map<std::string, std::string>& plan) {
  // Every distinct non-empty planned address, in the plan's order by VM ID; each VM falls back to
  // all of them.
  std::vector<std::string> pool;
  {
    std::set<std::string> distinct;
    for (const auto& [id, address] : plan) {
      if (!address.empty() && distinct.insert(address).second) pool.push_back(address);
    }
  }

  struct Wanted {
    const contracts::VMInstance* vm;
    std::string key;
    std::vector<std::string> candidates;
  };
  std::vector<Wanted> wanted;
  std::vector<std::string> everyCandidate;
  for (const contracts::VMInstance& vm : vms) {
    std::optional<std::string> key = detail::arpMacKey(vm.Mac);
    // A VM whose MAC yields no ARP key is not resolved and is absent from the result.
    if (!key) continue;
    Wanted one{&vm, std::move(*key), {}};
    // De-duplicates per VM, so an address that is both last-seen and planned is listed once, at
    // its earlier place.
    std::set<std::string> taken;
    auto add = [&](const std::string& address) {
      if (taken.insert(address).second) one.candidates.push_back(address);
    };
    if (std::optional<std::string> seen = detail::lastSeenAddress(vm.ID)) add(*seen);
    if (const auto planned = plan.find(vm.ID); planned != plan.end() && !planned->second.empty()) add(planned->second);
    for (const std::string& address : pool) add(address);
    // Addresses repeat here across VMs; the list is handed to askArp whole.
    everyCandidate.insert(everyCandidate.end(), one.candidates.begin(), one.candidates.end());
    wanted.push_back(std::move(one));
  }
  // With no VM to match, no ARP request is made at all.
  if (wanted.empty()) return {};

  // All answers first, then each VM's order over them: one ARP time-out per batch of silent
  // addresses, not one per address.
  const auto answers = detail::askArp(system, everyCandidate, kMaxArpInFlight);
  std::map<std::string, std::string> found;
  for (const Wanted& one : wanted) {
    for (const std::string& address : one.candidates) {
      const auto answer = answers.find(address);
      // No answer, or an answer from another MAC, moves on to the VM's next candidate; the first
      // match in the VM's own order wins.
      if (answer == answers.end() || answer->second != one.key) continue;
      found.insert_or_assign(one.vm->ID, address);
      // Stored so that the next call tries this address first for this VM.
      detail::rememberSeenAddress(one.vm->ID, address);
      break;
    }
  }
  return found;
}

std::map<std::string, std::string> ResolveVMIPs(std::span<const contracts::VMInstance> vms,
                                                const std::map<std::string, std::string>& plan) {
  return ResolveVMIPs(DefaultSystem(), vms, plan);
}

}  // namespace talvex::vm
