// The busy machine both scan benchmarks run on: 2,000 processes, of which 200 are emulators with
// two children each (a console host and a helper), the rest ordinary programs; and 100 nodes.
#pragma once

#include <vector>

#include "contracts/models.hpp"
#include "core/process_snapshot.hpp"

namespace talvex::bench {

inline constexpr int kBusyProcesses = 2000;
inline constexpr int kBusyEmulators = 200;
inline constexpr int kBusyNodes = 100;

// Nodes "1" to "100", enabled and healthy.
std::vector<contracts::NodeRecord> BusyMachineNodes();

// Windows-style process IDs (multiples of 4) in creation order, each emulator's children started
// right after it, mixed into the ordinary processes; in ascending process ID. The same every call.
std::vector<core::ProcessSnapshot> BusyMachineProcesses();

}  // namespace talvex::bench
