// The VM status rows of the control engine: each VM with its host process, its node from the VM
// rules, its planned LAN address and the state the gateway verdicts give it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "core/process_snapshot.hpp"

namespace talvex::vm {

// What the engine knows of the VM gateway when it builds the rows.
struct GatewayVerdict {
  bool configured = false;      // VM gateway enabled and the host-only network configured
  bool ready = false;           // the readiness probe's gateway verdict
  bool probeReady = false;      // the probe passed
  bool forwardingSeen = false;  // the gateway has forwarded a guest's traffic
  std::string probeDetail;      // why the probe failed, as the probe says it
  std::string probeSummary;     // the probe's one-line summary
};

// The process ID of the host process running `vm`, 0 when none: the first VM host process (in the
// order given) whose VM key equals the VM's ID, or, for VirtualBox, its Name ignoring case.
std::int32_t PidFor(const contracts::VMInstance& vm, std::span<const core::ProcessSnapshot> processes);

// One row per VM, in the order given. `lanPlan` maps a VM's ID to its LAN address. Traffic fields
// stay zero for the engine to add.
std::vector<contracts::VMStatusEntry> BuildStatus(std::span<const contracts::VMInstance> vms,
                                                  std::span<const core::ProcessSnapshot> processes,
                                                  std::span<const contracts::VMRule> rules,
                                                  const std::map<std::string, std::string>& lanPlan,
                                                  const GatewayVerdict& gateway);

// How many of `rules` leave their VM without a node: a NodeID that is empty after trimming white
// space. The configuration's summary counts the VMs the enabled nodes did not reach this way.
std::size_t CountMissingNodes(std::span<const contracts::VMRule> rules);

}  // namespace talvex::vm
