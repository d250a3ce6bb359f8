/*
 * Builds the fixed inputs for the scan benchmarks: a list of enabled nodes and a simulated process
 * table. The process table follows a list of kinds shuffled by a generator seeded with 7, so every
 * call gives the same order, IDs and values. Each emulator entry adds three processes (itself, a
 * console host and a helper parented to it), so only kBusyProcesses minus three per emulator
 * ordinary entries are queued: 1,400 ordinary plus 600 emulator processes.
 */
#include "busy_machine.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "core/process_policy.hpp"

namespace talvex::bench {
namespace {

constexpr const char* kOrdinaryNames[] = {
    "svchost.exe", "chrome.exe", "explorer.exe", "RuntimeBroker.exe", "msedge.exe", "dllhost.exe",
    "SearchHost.exe", "WeChat.exe", "QQ.exe", "taskhostw.exe", "sihost.exe", "ctfmon.exe",
};

}  // namespace

std::vector<contracts::NodeRecord> BusyMachineNodes() {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= kBusyNodes; ++i) {
    contracts::NodeRecord node;
    node.ID = std::to_string(i);
    node.Enabled = true;
    node.Host = "proxy-" + std::to_string(i) + ".example.net";
    // Ports run from 10001 to 10100, one per node.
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

std::vector<core::ProcessSnapshot> BusyMachineProcesses() {
  std::mt19937 random(7);
  std::vector<int> kinds;  // 0 ordinary, 1 emulator (followed by its two children)
  kinds.insert(kinds.end(), kBusyProcesses - 3 * kBusyEmulators, 0);
  kinds.insert(kinds.end(), kBusyEmulators, 1);
  std::shuffle(kinds.begin(), kinds.end(), random);

  std::vector<core::ProcessSnapshot> processes;
  std::int32_t pid = 4;
  std::int64_t ticks = 638000000000000000;
  // PIDs start at 4 and grow by 4 to 24 per process, so each is a multiple of 4 and higher than
  // every earlier one; the third field grows by 1 to 50,000 each time. Returns the new PID so
  // children can name it as parent.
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
      // The name is picked by the count of all processes built so far, not of ordinary ones, so
      // emulator entries shift which name comes next.
      std::string name = kOrdinaryNames[processes.size() % std::size(kOrdinaryNames)];
      std::int32_t parent = 0;
      // The first ordinary process gets parent 0; each later one gets a random earlier ordinary
      // process as parent, never an emulator or its children.
      if (!ordinary.empty()) parent = ordinary[std::uniform_int_distribution<std::size_t>(0, ordinary.size() - 1)(random)];
      ordinary.push_back(add(parent, name, "\"C:\\Windows\\System32\\" + name + "\" -k netsvcs -p -s Schedule"));
      continue;
    }
    // Emulator names cycle through the policy's default targets; an emulator has parent 0, and the
    // next two processes are its children.
    std::string name(core::DefaultTargetProcesses[emulator % core::DefaultTargetProcesses.size()]);
    std::int32_t parent = add(0, name, "\"D:\\Emulator\\" + name + "\" --comment emu" + std::to_string(emulator) +
                                           " --startvm 8c1f3a2e-4b5d-4e6f-9a0b-1c2d3e4f5a6b");
    add(parent, "conhost.exe", "\\??\\C:\\Windows\\system32\\conhost.exe 0xffffffff -ForceV1");
    add(parent, "EmulatorHelper.exe", "\"D:\\Emulator\\EmulatorHelper.exe\" --parent " + std::to_string(parent));
    ++emulator;
  }
  std::sort(processes.begin(), processes.end(),
            [](const core::ProcessSnapshot& a, const core::ProcessSnapshot& b) { return a.ProcessID < b.ProcessID; });
  return processes;
}

}  // namespace talvex::bench
