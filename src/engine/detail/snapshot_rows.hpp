// The pieces of the engine's snapshot that need none of its state: the rows' order, the status
// message and the gateway's counters on the VM rows.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "vmgw/stat.hpp"

namespace talvex::engine {

// Stable: by NodeID in byte order (so the blocked rows, whose NodeID is empty, come first, and "10"
// before "2"), then by process ID.
void sortSnapshotRows(std::vector<contracts::AssignmentSnapshot>& rows);

// The last scan's error; else the healthy text when the driver is ready; else the health note; else
// the not-loaded text.
std::string statusMessage(std::string_view lastError, bool driverReady, std::string_view healthNote);

// Rows with a node take the counters of their LanIP, when the gateway has them.
void addGatewayCounters(std::vector<contracts::VMStatusEntry>& rows, const std::map<std::string, vmgw::Stat>& stats);

}  // namespace talvex::engine
