// The one-click guest configuration: a LAN address per VM on the VMware host-only /24, the VM's
// card switched to that network with a MAC derived from the address, a DHCP reservation handing
// the address to that MAC; and, for the engine, which planned address each running guest answers
// ARP on.
//
// ConfigureVMNetworks, ApplyVMNetwork and VirtualizationReady run on the caller's thread (the
// settings page's configuration task, one run at a time); each tool run blocks it for up to 8 s.
// ResolveVMIPs runs its ARP requests on threads of its own, all joined before it returns.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contracts/error.hpp"
#include "contracts/models.hpp"
#include "vm/system.hpp"

namespace talvex::vm {

// A flag with the message the user sees for it.
struct VMNetworkOutcome {
  bool OK = false;
  std::string Message;

  friend bool operator==(const VMNetworkOutcome&, const VMNetworkOutcome&) = default;
};

// The outcome of one configuration run.
struct VMNetworksResult {
  std::map<std::string, contracts::VMNetworkResult> Results;  // VM ID → outcome, one per VM handled
  std::map<std::string, std::string> Plan;                    // VM ID → LAN address used
  int OKCount = 0;                                            // entries of Results with OK set
  std::string GatewayErr;  // the host set-up error handed in, "" when none
  std::string DHCPNote;    // the DHCP service restart, "" when no VMware VM was handled
  int VMnetID = 0;
  std::string Subnet;      // as handed in
};

// ARP asks at most this many addresses at once.
inline constexpr std::size_t kMaxArpInFlight = 64;

// VM ID → address on `prefix` (three dotted octets, one trailing "." allowed): a VM keeps a LanIP in
// the /24 that is not .1 and no earlier VM holds; the others get the lowest free addresses from .2,
// up to .254. A prefix that is not three octets of 0-255 plans nothing.
std::map<std::string, std::string> PlanVMIPs(std::span<const contracts::VMInstance> vms, std::string_view prefix);

// Configures one VM for `ip` on VMnet `vmnetID` (0 or less counts as 1). VMware: the .vmx card and
// a DHCP reservation, each read back; skipped when both already read back. VirtualBox: its first
// card on the first host-only adapter. Hyper-V: refused with a hint. A running VM is refused before
// anything changes.
VMNetworkOutcome ApplyVMNetwork(const System& system, const contracts::VMInstance& vm, std::string_view ip,
                                int vmnetID);
VMNetworkOutcome ApplyVMNetwork(const contracts::VMInstance& vm, std::string_view ip, int vmnetID);

// Plans the VMs on `prefix`, applies each in order and, when any VMware VM was among them, restarts
// VMware's DHCP service once; a failed restart turns the VMware successes into failures.
VMNetworksResult ConfigureVMNetworks(const System& system, std::span<const contracts::VMInstance> vms,
                                     std::string_view prefix, int vmnetID,
                                     const std::optional<contracts::Error>& hostSetupError);
VMNetworksResult ConfigureVMNetworks(std::span<const contracts::VMInstance> vms, std::string_view prefix,
                                     int vmnetID, const std::optional<contracts::Error>& hostSetupError);

// Ready when vmrun or VBoxManage is installed; otherwise the message says what to install.
VMNetworkOutcome VirtualizationReady(const System& system);
VMNetworkOutcome VirtualizationReady();

// VM ID → the address whose ARP answer is the VM's MAC, for the VMs found. Each VM tries the address
// it was last seen at, its planned address, then every other planned address. Every distinct
// candidate of the call is asked once, kMaxArpInFlight at a time; 0.0.0.0 and texts that are not
// IPv4 addresses are never asked. The last-seen table is the process's, safe for concurrent calls.
std::map<std::string, std::string> ResolveVMIPs(const System& system, std::span<const contracts::VMInstance> vms,
                                                const std::map<std::string, std::string>& plan);
std::map<std::string, std::string> ResolveVMIPs(std::span<const contracts::VMInstance> vms,
                                                const std::map<std::string, std::string>& plan);

}  // namespace talvex::vm
