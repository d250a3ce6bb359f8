// One allocation scan of a busy machine: Decide, and Commit where a node was chosen, for 2,000
// processes in ascending process ID over 100 nodes, on a fresh engine and again once all is assigned.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "core/allocation_engine.hpp"
#include "core/process_policy.hpp"
#include "core/process_snapshot.hpp"

namespace {

using talvex::contracts::NodeRecord;
using talvex::contracts::ProfileSettings;
using talvex::core::AllocationEngine;
using talvex::core::DecisionKind;
using talvex::core::ProcessSnapshot;

constexpr int kProcesses = 2000;
constexpr int kEmulators = 200;  // 10% targets, each with two children
constexpr int kNodes = 100;
constexpr int kRuns = 25;
constexpr int kWarmUpRuns = 5;

constexpr const char* kOrdinaryNames[] = {
    "svchost.exe", "chrome.exe", "explorer.exe", "RuntimeBroker.exe", "msedge.exe", "dllhost.exe",
    "SearchHost.exe", "WeChat.exe", "QQ.exe", "taskhostw.exe", "sihost.exe", "ctfmon.exe",
};

std::vector<NodeRecord> makeNodes() {
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    NodeRecord node;
    node.ID = std::to_string(i);
    node.Enabled = true;
    node.Host = "proxy-" + std::to_string(i) + ".example.net";
    node.Port = 10000 + i;
    node.Username = "user" + std::to_string(i);
    node.Password = "secret-password-" + std::to_string(i);
    node.Region = "未知地区";
    node.LastHealth = "正常";
    node.StatusShort = "正常";
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Windows-style process IDs (multiples of 4) in creation order, with the children of each emulator
// started right after it, mixed into the ordinary processes; returned in ascending process ID.
std::vector<ProcessSnapshot> makeProcesses() {
  std::mt19937 random(7);
  std::vector<int> kinds;  // 0 ordinary, 1 emulator (followed by its two children)
  for (int i = 0; i < kProcesses - 3 * kEmulators; ++i) kinds.push_back(0);
  for (int i = 0; i < kEmulators; ++i) kinds.push_back(1);
  std::shuffle(kinds.begin(), kinds.end(), random);

  std::vector<ProcessSnapshot> processes;
  std::int32_t pid = 4;
  std::int64_t ticks = 638000000000000000;
  auto add = [&](std::int32_t parent, std::string name, std::string commandLine) {
    pid += 4 * std::uniform_int_distribution<int>(1, 6)(random);
    ticks += std::uniform_int_distribution<int>(1, 50000)(random);
    processes.push_back({pid, parent, ticks, std::move(name), std::move(commandLine)});
    return pid;
  };
  int emulator = 0;
  std::vector<std::int32_t> ordinary;  // ordinary processes start from ordinary parents
  for (int kind : kinds) {
    if (kind == 0) {
      std::string name = kOrdinaryNames[processes.size() % std::size(kOrdinaryNames)];
      std::int32_t parent = 0;
      if (!ordinary.empty()) parent = ordinary[std::uniform_int_distribution<std::size_t>(0, ordinary.size() - 1)(random)];
      ordinary.push_back(add(parent, name, "\"C:\\Windows\\System32\\" + name + "\" -k netsvcs -p -s Schedule"));
      continue;
    }
    std::string_view target = talvex::core::DefaultTargetProcesses[emulator % talvex::core::DefaultTargetProcesses.size()];
    std::string name(target);
    std::int32_t parent = add(0, name, "\"D:\\Emulator\\" + name + "\" --comment emu" + std::to_string(emulator) +
                                           " --startvm 8c1f3a2e-4b5d-4e6f-9a0b-1c2d3e4f5a6b");
    add(parent, "conhost.exe", "\\??\\C:\\Windows\\system32\\conhost.exe 0xffffffff -ForceV1");
    add(parent, "EmulatorHelper.exe", "\"D:\\Emulator\\EmulatorHelper.exe\" --parent " + std::to_string(parent));
    ++emulator;
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessSnapshot& a, const ProcessSnapshot& b) { return a.ProcessID < b.ProcessID; });
  return processes;
}

// One scan as the control engine runs it; returns the nanoseconds it took and counts the nodes given.
double timeScan(AllocationEngine& engine, const std::vector<ProcessSnapshot>& processes,
                const ProfileSettings& settings, const std::vector<NodeRecord>& nodes, int& assigned) {
  assigned = 0;
  auto start = std::chrono::steady_clock::now();
  for (const ProcessSnapshot& process : processes) {
    talvex::core::Decision decision = engine.Decide(process, settings, nodes);
    if (decision.kind != DecisionKind::DecisionUseNode) continue;
    engine.Commit(process, *decision.node, 0);
    ++assigned;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::vector<NodeRecord> nodes = makeNodes();
  std::vector<ProcessSnapshot> processes = makeProcesses();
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
  std::printf("BENCH alloc_ns_per_process %.1f ns\n", median(fresh));
  std::printf("BENCH alloc_steady_ns_per_process %.1f ns\n", median(steady));
  std::printf("BENCH alloc_best_ns_per_process %.1f ns\n", *std::min_element(fresh.begin(), fresh.end()));
  return 0;
}
