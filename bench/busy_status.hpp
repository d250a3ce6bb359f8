// The status benchmarks' busy machine: 60 emulators with 29 children each (1,800 assignments, the
// parents' roll-up filled in) and a shared list of 5,000 nodes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::bench {

inline constexpr int kStatusEmulators = 60;
inline constexpr int kStatusPerEmulator = 30;
inline constexpr int kStatusNodes = 5000;

// Emulator e takes the consecutive PIDs 1000+30e to 1029+30e; the first is the root with parent 0,
// and the other 29 name it as parent.
inline engine::Snapshot BusyStatusSnapshot() {
  engine::Snapshot snapshot;
  snapshot.status.DriverReady = true;
  std::int32_t pid = 1000;
  for (int e = 0; e < kStatusEmulators; ++e) {
    const std::int32_t root = pid;
    for (int i = 0; i < kStatusPerEmulator; ++i, ++pid) {
      contracts::AssignmentSnapshot a;
      a.Process = {pid, 600000000000000000LL + pid};
      a.ParentProcessID = i == 0 ? 0 : root;
      a.ProcessName = i == 0 ? "MEmuHeadless.exe" : "MEmuSvc.exe";
      // All rows of one emulator share a node: emulator 0 gets "1", emulator 1 gets "8" and
      // emulator 59 gets "414", so the modulo never wraps here.
      a.NodeID = std::to_string(e * 7 % kStatusNodes + 1);
      a.State = "已代理";
      a.BytesSent = 123456 + pid;
      a.BytesReceived = 654321 + pid;
      if (i == 0) {
        a.ChildProcessCount = kStatusPerEmulator - 1;
        a.AggregatedState = "已代理";
        // The roll-up is the root's own bytes times 30; for PID 1000 that is 124,456 × 30 =
        // 3,733,680 sent.
        a.AggregatedBytesSent = a.BytesSent * kStatusPerEmulator;
        a.AggregatedBytesReceived = a.BytesReceived * kStatusPerEmulator;
      }
      snapshot.assignments.push_back(std::move(a));
    }
  }
  return snapshot;
}

inline ui::NodeList BusyStatusNodes() {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= kStatusNodes; ++i) {
    contracts::NodeRecord node = contracts::NewNodeRecord();
    node.ID = std::to_string(i);
    node.Host = "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    node.Port = 20000 + i;
    nodes.push_back(std::move(node));
  }
  return std::make_shared<const std::vector<contracts::NodeRecord>>(std::move(nodes));
}

}  // namespace talvex::bench
