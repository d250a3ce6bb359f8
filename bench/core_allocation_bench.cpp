// One allocation scan of a busy machine: Decide, and Commit where a node was chosen, for 2,000
// processes in ascending process ID over 100 nodes, on a fresh engine and again once all is assigned.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "busy_machine.hpp"
#include "contracts/models.hpp"
#include "core/allocation_engine.hpp"
#include "core/process_snapshot.hpp"

namespace {

using talvex::contracts::NodeRecord;
using talvex::contracts::ProfileSettings;
using talvex::core::AllocationEngine;
using talvex::core::DecisionKind;
using talvex::core::ProcessSnapshot;

constexpr int kProcesses = talvex::bench::kBusyProcesses;
constexpr int kEmulators = talvex::bench::kBusyEmulators;
constexpr int kRuns = 25;
constexpr int kWarmUpRuns = 5;

// One scan as the control engine runs it; returns the nanoseconds it took and counts the nodes given.
double timeScan(AllocationEngine& engine, const std::vector<ProcessSnapshot>& processes,
                const ProfileSettings& settings, const std::vector<NodeRecord>& nodes, int& assigned) {
  assigned = 0;
  auto start = std::chrono::steady_clock::now();
  for (const ProcessSnapshot& process : processes) {
    talvex::core::Decision decision = engine.Decide(process, settings, nodes);
    if (decision.kind != DecisionKind::UseNode) continue;
    engine.Commit(process, *decision.node, 0);
    ++assigned;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}


}  // namespace

int main() {
  const std::vector<NodeRecord> nodes = talvex::bench::BusyMachineNodes();
  const std::vector<ProcessSnapshot> processes = talvex::bench::BusyMachineProcesses();
  ProfileSettings settings;
  settings.Mode = talvex::contracts::ProxyMode::kSequential;
  settings.WindowsPerNode = 2;

  std::vector<double> fresh;
  std::vector<double> steady;
  int firstAssigned = -1;
  for (int run = 0; run < kWarmUpRuns + kRuns; ++run) {
    std::unique_ptr<AllocationEngine> engine = talvex::core::NewAllocationEngine();
    int assigned = 0;
    double freshNs = timeScan(*engine, processes, settings, nodes, assigned);
    if (firstAssigned < 0) firstAssigned = assigned;
    if (assigned != firstAssigned) {
      std::fprintf(stderr, "scan results differ between runs: %d vs %d nodes given\n", assigned, firstAssigned);
      return 1;
    }
    int again = 0;
    double steadyNs = timeScan(*engine, processes, settings, nodes, again);
    if (again != 0) {
      std::fprintf(stderr, "steady-state scan gave %d nodes; expected none\n", again);
      return 1;
    }
    if (run < kWarmUpRuns) continue;
    fresh.push_back(freshNs / kProcesses);
    steady.push_back(steadyNs / kProcesses);
  }
  // Every emulator gets a window (200 of 100 nodes x 2) and its helper child inherits it.
  if (firstAssigned != 2 * kEmulators) {
    std::fprintf(stderr, "first scan gave %d nodes; expected %d\n", firstAssigned, 2 * kEmulators);
    return 1;
  }
  std::printf("BENCH alloc_ns_per_process %.1f ns\n", talvex::bench::Median(fresh));
  std::printf("BENCH alloc_steady_ns_per_process %.1f ns\n", talvex::bench::Median(steady));
  std::printf("BENCH alloc_best_ns_per_process %.1f ns\n", *std::min_element(fresh.begin(), fresh.end()));
  return 0;
}
