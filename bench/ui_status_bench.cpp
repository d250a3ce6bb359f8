// The status page's once-a-second refresh over 1,800 assignments (60 emulators with 29 children
// each) and the state's shared list of 5,000 nodes, in both process forms:
//   BENCH status_refresh_idle_us     a quiet tick: nothing shown changed (the median of 1,000)
//   BENCH status_refresh_changed_us  every row's traffic changed: the rows are replaced (the median)
// Each figure is the slower form's. The snapshot is copied out of its source every tick, as the
// engine's is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "busy_status.hpp"
#include "ui/status/status_model.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using talvex::contracts::AssignmentSnapshot;

constexpr int kRounds = 1000;

struct Figures {
  double idle = 0;
  double changed = 0;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

Figures measure(bool independent) {
  talvex::engine::Snapshot snapshot = talvex::bench::BusyStatusSnapshot();
  const talvex::ui::NodeList nodes = talvex::bench::BusyStatusNodes();
  talvex::contracts::ProfileSettings settings;
  settings.SubprocessIndependentIP = independent;
  talvex::ui::StatusSource source;
  source.snapshot = [&snapshot] { return std::optional<talvex::engine::Snapshot>(snapshot); };
  source.nodes = [&nodes] { return nodes; };
  source.settings = [&settings] { return settings; };
  talvex::ui::StatusModel model(source);
  if (!model.refresh()) return {};

  std::vector<double> idle;
  std::vector<double> changed;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    const auto update = model.refresh();
    idle.push_back(micros(Clock::now() - start));
    if (!update || update->rowsReset) std::fprintf(stderr, "a quiet tick reset the rows\n");
  }
  for (int round = 0; round < kRounds; ++round) {
    for (AssignmentSnapshot& a : snapshot.assignments) {
      a.BytesSent += 1;
      a.AggregatedBytesSent += 1;
    }
    const auto start = Clock::now();
    const auto update = model.refresh();
    changed.push_back(micros(Clock::now() - start));
    if (!update || !update->rowsReset) std::fprintf(stderr, "a changed tick kept the rows\n");
  }
  return {talvex::bench::Median(idle), talvex::bench::Median(changed)};
}

}  // namespace

int main() {
  const Figures folded = measure(false);
  const Figures flattened = measure(true);
  std::printf("BENCH status_refresh_idle_us %.0f us\n", std::max(folded.idle, flattened.idle));
  std::printf("BENCH status_refresh_changed_us %.0f us\n", std::max(folded.changed, flattened.changed));
  std::fprintf(stderr, "folded: idle %.0f us, changed %.0f us; flattened: idle %.0f us, changed %.0f us\n",
               folded.idle, folded.changed, flattened.idle, flattened.changed);
  return 0;
}
