// One control-engine scan of a busy machine in its steady state: 2,000 captured processes (200
// emulators with two children each, the rest ordinary), 100 nodes of two windows, every emulator
// already holding its node, and the policy handed to a sink that copies the lists as the relay does.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "busy_machine.hpp"
#include "contracts/models.hpp"
#include "core/allocation_engine.hpp"
#include "engine/engine.hpp"
#include "engine/errors.hpp"

namespace {

using talvex::contracts::AssignmentSnapshot;
using talvex::contracts::NodeRecord;
using talvex::core::ProcessSnapshot;
using talvex::engine::ProcessTable;

constexpr int kEmulators = talvex::bench::kBusyEmulators;
constexpr int kRuns = 50;
constexpr int kWarmUpRuns = 5;

ProcessTable busyTable() {
  ProcessTable table;
  for (ProcessSnapshot& process : talvex::bench::BusyMachineProcesses()) table.emplace(process.ProcessID, process);
  return table;
}

}  // namespace

int main() {
  const ProcessTable processes = busyTable();
  talvex::engine::ProviderResult current{talvex::bench::BusyMachineNodes(), {}};
  current.settings.Mode = talvex::contracts::ProxyMode::kSequential;
  current.settings.IsActive = true;
  current.settings.WindowsPerNode = 2;
  current.settings.BlockLocalIP = true;
  current.settings.RemoteDNS = true;

  talvex::core::AllocationEngine alloc;
  talvex::engine::EngineOptions options;
  options.capture = [&]() -> talvex::contracts::Result<ProcessTable> { return processes; };
  talvex::engine::Engine engine(alloc, [&] { return current; }, std::move(options));

  std::vector<AssignmentSnapshot> published;
  std::vector<NodeRecord> publishedNodes;
  std::vector<std::int32_t> publishedBlocked;
  engine.SetPolicySink([&](std::span<const AssignmentSnapshot> assignments, std::span<const NodeRecord> nodes,
                           std::span<const std::int32_t> blocked, bool) {
    published.assign(assignments.begin(), assignments.end());
    publishedNodes.assign(nodes.begin(), nodes.end());
    publishedBlocked.assign(blocked.begin(), blocked.end());
  });

  std::vector<double> ms;
  for (int run = 0; run < kWarmUpRuns + kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    engine.Scan();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (run < kWarmUpRuns) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
  }
  // Every emulator holds a window (200 of 100 nodes x 2) and its helper child inherits it.
  // Without a scan error the status shows the driver's absence.
  const std::string message = engine.Snapshot().status.Message;
  if (published.size() != 2 * kEmulators || !publishedBlocked.empty() || message != talvex::engine::kDataPlaneNotLoaded) {
    std::fprintf(stderr, "unexpected policy: %zu assignments, %zu blocked, status %s\n", published.size(),
                 publishedBlocked.size(), message.c_str());
    return 1;
  }
  std::printf("BENCH engine_scan_2000_ms %.3f ms\n", talvex::bench::Median(ms));
  std::printf("BENCH engine_scan_2000_best_ms %.3f ms\n", *std::min_element(ms.begin(), ms.end()));
  return 0;
}
