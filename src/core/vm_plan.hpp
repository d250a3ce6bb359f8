// The VM helpers: the VM host processes, the VM key of a host process, the key normalisers, the VM
// rule table, the default binding of VMs to nodes and the LAN address plan of VMs on the host-only
// network.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::core {

// The host processes of running VMs; in VM mode the relay's driver rules narrow to these.
inline constexpr std::array<std::string_view, 5> VMHostProcesses = {
    "vmware-vmx.exe", "vmware-vmx-debug.exe", "vmware-vmx-stats.exe", "VBoxHeadless.exe", "vmnat.exe",
};

// Whether `name` is one of VMHostProcesses, compared in normal form ignoring case.
bool IsVMHostProcess(std::string_view name);

// The VM key of a host process from its command line: the normalised .vmx path of a VMware host
// (quoted paths with blanks included), the normalised --startvm UUID of a VirtualBox host, or "".
std::string VMInstanceKeyForProcess(std::string_view commandLine);

// A VMware VM key: trimmed, without surrounding quotes, "\" turned into "/", ASCII lower case.
std::string NormalizeVMPath(std::string_view path);
// A VirtualBox VM key: trimmed, without surrounding braces, ASCII lower case.
std::string NormalizeVBUUID(std::string_view uuid);

// The VM rules by VM: the trimmed VM ID in ASCII lower case → the trimmed node ID, for the rules with
// a non-blank VM ID; the later of two rules for one VM wins.
std::map<std::string, std::string> VMRuleTable(std::span<const contracts::VMRule> rules);

// One rule per VM in order: the i-th VM gets the i-th enabled node, or no node when they run out.
std::vector<contracts::VMRule> AssignVMNodes(std::span<const contracts::VMInstance> vms,
                                             std::span<const contracts::NodeRecord> nodes);

// VM ID → LAN address on the host-only network `subnet` (its first three octets; "192.168.80" when
// blank). A VMware MAC that encodes an address on this subnet keeps it; the others get the lowest
// free addresses from .2 up to .254. VMs beyond that get no address and are missing from the plan.
std::map<std::string, std::string> PlanLanIPs(std::span<const contracts::VMInstance> vms, std::string_view subnet);

}  // namespace talvex::core
