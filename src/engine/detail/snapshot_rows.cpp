// The snapshot's order, message and counters.
#include "engine/detail/snapshot_rows.hpp"

#include <algorithm>

#include "engine/errors.hpp"

namespace talvex::engine {

void sortSnapshotRows(std::vector<contracts::AssignmentSnapshot>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const contracts::AssignmentSnapshot& a, const contracts::AssignmentSnapshot& b) {
                     if (a.NodeID != b.NodeID) return a.NodeID < b.NodeID;
                     return a.Process.ProcessID < b.Process.ProcessID;
                   });
}

std::string statusMessage(std::string_view lastError, bool driverReady, std::string_view healthNote) {
  if (!lastError.empty()) return std::string(lastError);
  if (driverReady) return std::string(kServiceHealthy);
  if (!healthNote.empty()) return std::string(healthNote);
  return std::string(kDataPlaneNotLoaded);
}

void addGatewayCounters(std::vector<contracts::VMStatusEntry>& rows, const std::map<std::string, vmgw::Stat>& stats) {
  if (stats.empty()) return;
  for (contracts::VMStatusEntry& row : rows) {
    if (row.NodeID.empty()) continue;
    const auto stat = stats.find(row.LanIP);
    if (stat == stats.end()) continue;
    row.UpBytes = row.BytesSent = stat->second.UpBytes;
    row.DownBytes = row.BytesReceived = stat->second.DownBytes;
    row.ActiveConnections = static_cast<std::int32_t>(stat->second.Conns);
  }
}

}  // namespace talvex::engine
