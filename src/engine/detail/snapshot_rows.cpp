// The snapshot's order, message and counters.
#include "engine/detail/snapshot_rows.hpp"

#include <algorithm>
#include <numeric>

#include "engine/errors.hpp"

namespace talvex::engine {

void sortSnapshotRows(std::vector<contracts::AssignmentSnapshot>& rows) {
  // The rows are large: sorting their positions and moving each row once is several times faster
  // than letting the sort move the rows about.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&rows](std::size_t left, std::size_t right) {
    const contracts::AssignmentSnapshot& a = rows[left];
    const contracts::AssignmentSnapshot& b = rows[right];
    if (a.NodeID != b.NodeID) return a.NodeID < b.NodeID;
    return a.Process.ProcessID < b.Process.ProcessID;
  });
  // In place, cycle by cycle: a second vector of rows would be a fresh mapping, and its page faults,
  // at every snapshot.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    contracts::AssignmentSnapshot held = std::move(rows[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      rows[at] = std::move(rows[from]);
      order[at] = at;
      at = from;
    }
    rows[at] = std::move(held);
    order[at] = at;
  }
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
