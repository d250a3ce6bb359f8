// The settings page's tick in VM mode with nothing changed: 5,000 nodes and 200 VMs shown, a scan
// taken over just before, the state's shared node list. What every second costs the window thread
// while the VM box shows.
//   BENCH settings_tick_idle_us   the median of 1,000 ticks
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "instant_vm_calls.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"
#include "ui/settings/vm_box_model.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace talvex;

// Five thousand nodes are saved to the state, so every timed tick reads a shared node list of that
// size.
constexpr int kNodes = 5000;
constexpr int kVMs = 200;
constexpr int kTicks = 1000;

}  // namespace

// The bench opens a state in a temporary folder, saves the nodes and a VM-mode profile, and builds
// the model with a frozen clock and a task starter that does nothing. It then hands the model a
// scan and refreshes once before timing 1,000 further refreshes.
int main() {
  talvex::test::TempFolder folder("settings-vm-tick-bench");
  ui::AppStateOptions options;
  options.statePath = folder.File("state.json");
  options.storeOptions.log = nullptr;
  options.storeOptions.migrateLegacy = nullptr;
  auto opened = ui::AppState::New(std::move(options));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
    return 1;
  }
  std::unique_ptr<ui::AppState> state = std::move(*opened);
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    nodes.push_back(talvex::test::MakeNode({.id = std::to_string(i), .host = "10.0." + std::to_string(i / 250) + "." +
                                                                             std::to_string(i % 250 + 1),
                                            .port = 1080}));
  }
  // Any failure to save the nodes or the settings ends the bench with exit code 1 before anything
  // is timed.
  if (!state->SaveNodes(std::move(nodes)).ok()) return 1;
  std::vector<contracts::VMInstance> vms;
  contracts::ProfileSettings profile = state->Settings();
  profile.Mode = contracts::ProxyMode::kVM;
  // The map is made present first, because the loop below indexes into it through the optional.
  profile.VMNetworkResults.emplace();
  for (int i = 0; i < kVMs; ++i) {
    contracts::VMInstance vm = bench::BenchVM(i);
    // Each VM gets one rule pairing its ID with the text of i + 1, so VM 0 gets "1" and VM 199
    // gets "200".
    profile.VMRules.push_back({vm.ID, std::to_string(i + 1)});
    (*profile.VMNetworkResults)[vm.ID] = {true, "成功；已配置", {}};
    vms.push_back(std::move(vm));
  }
  if (!state->SaveSettings(profile).ok()) return 1;

  // The time is read once and returned by every call to now, so the model's clock never advances
  // between ticks.
  const std::chrono::steady_clock::time_point frozen = std::chrono::steady_clock::now();
  ui::VMBoxSeams seams;
  seams.calls = std::make_shared<bench::InstantVMCalls>(vms);
  seams.startTask = [](std::function<void()>) {};  // no scan is due within the run
  seams.now = [frozen] { return frozen; };
  ui::VMBoxModel model(*state, std::move(seams));
  // The scan result is handed to the model before timing, so the ticks start with the VM list
  // already known.
  model.applyScan(vms, false);
  model.refresh(true);  // follows the library once
  // The rows generation is taken after the warm-up refresh. A loop tick that rebuilt the rows
  // would change it, and the check after the loop catches that.
  const std::uint64_t rows = model.rowsGeneration();

  std::vector<double> times;
  times.reserve(kTicks);
  for (int tick = 0; tick < kTicks; ++tick) {
    const auto start = std::chrono::steady_clock::now();
    model.refresh(true);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
  }
  // The run is valid only if the generation is unchanged and the table still has exactly kVMs
  // (200) rows.
  if (model.rowsGeneration() != rows || model.table().rowCount() != kVMs) {
    std::fprintf(stderr, "the idle tick changed the rows\n");
    return 1;
  }
  std::printf("BENCH settings_tick_idle_us %.1f us\n", talvex::bench::Median(times));
  return 0;
}
