// The nodes page's model over a real state with 5,000 nodes:
//   BENCH nodes_import_10k_ms   10,000 pasted lines into 5,000 nodes: the dialog's parse, the state's
//                               normalisation and real save, the model's reset (median of 10)
//   BENCH nodes_filter_5000_us  filterNodeList alone with a search text (median of 200)
//   BENCH nodes_tick_5000_us    a quiet tick over the shared list: rows, metrics, header state and
//                               job (median of 1,000)
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "contracts/dateonly.hpp"
#include "support/temp_folder.hpp"
#include "ui/dialogs/import_form.hpp"
#include "ui/nodes/node_table.hpp"
#include "ui/nodes/nodes_model.hpp"
#include "ui/state/app_state.hpp"

namespace {

using talvex::contracts::NodeRecord;
using Clock = std::chrono::steady_clock;

// Library size; after an import, the model must show kNodes + 10,000 rows.
constexpr int kNodes = 5000;

// IDs 1..5000 with ports 20001..25000 and usernames user1..user5000; SimulatorNumbers cycles
// through "0".."63".
std::vector<NodeRecord> library() {
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    NodeRecord node = talvex::contracts::NewNodeRecord();
    node.ID = std::to_string(i);
    node.Host = "127.0.0.2";  // nothing listens there
    node.Port = 20000 + i;
    node.Username = "user" + std::to_string(i);
    node.Password = "pw";
    node.Region = "广东";
    node.SimulatorNumbers = std::to_string(i % 64);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::string pastedLines() {
  std::string text;
  for (int i = 1; i <= 10'000; ++i) text += "127.0.0.3|" + std::to_string(30000 + i) + "|paste" + std::to_string(i) + "|pw\r\n";
  return text;
}

// Returns nullptr if either the open or the library save fails, and main then exits 1. Log and
// legacy migration are switched off.
std::unique_ptr<talvex::ui::AppState> openState(const talvex::test::TempFolder& folder, const std::string& name) {
  talvex::ui::AppStateOptions options;
  options.statePath = folder.File(name);
  options.storeOptions.log = nullptr;
  options.storeOptions.migrateLegacy = nullptr;
  auto opened = talvex::ui::AppState::New(std::move(options));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
    return nullptr;
  }
  std::unique_ptr<talvex::ui::AppState> state = std::move(*opened);
  if (!state->SaveNodes(library()).ok()) return nullptr;
  return state;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
  talvex::test::TempFolder folder("nodes-bench");
  const std::string text = pastedLines();

  std::vector<double> imports;
  std::vector<double> parses;
  std::vector<double> saves;
  // Each round opens its own file (import0.json, import1.json, ...), so every import starts from
  // the 5,000-node library and not from an earlier round's 15,000.
  for (int round = 0; round < 10; ++round) {
    std::unique_ptr<talvex::ui::AppState> state = openState(folder, "import" + std::to_string(round) + ".json");
    if (!state) return 1;
    talvex::ui::NodesModel model(*state);
    // This first refresh runs before the clock, so the timed refresh is only the reset after the
    // import.
    model.refresh();
    const auto start = Clock::now();
    const talvex::ui::importOutcome parsed = talvex::ui::acceptImport(text, *state->Nodes());
    // The two timestamps split the total into the parse time and the normalise-and-save time,
    // reported on stderr.
    const auto parsedAt = Clock::now();
    auto stored = state->ImportNodes(parsed.nodes);
    const auto savedAt = Clock::now();
    model.refresh();
    imports.push_back(millis(Clock::now() - start));
    parses.push_back(millis(parsedAt - start));
    saves.push_back(millis(savedAt - parsedAt));
    // Fails if the state stored other than 10,000 new nodes, or if the model does not list all
    // 15,000 rows.
    if (!stored || stored->size() != 10'000 || model.rows().size() != kNodes + 10'000) {
      std::fprintf(stderr, "import: %zu rows\n", model.rows().size());
      return 1;
    }
  }
  std::printf("BENCH nodes_import_10k_ms %.1f ms\n", talvex::bench::Median(imports));
  // Where it goes: the dialog's parse, the state's normalisation and save, the rest the model's.
  std::fprintf(stderr, "import: parse %.1f ms, normalise and save %.1f ms (medians)\n", talvex::bench::Median(parses),
               talvex::bench::Median(saves));

  std::unique_ptr<talvex::ui::AppState> state = openState(folder, "state.json");
  if (!state) return 1;
  // The list is fetched once, so each timed call measures filterNodeList alone.
  const talvex::ui::NodeList nodes = state->Nodes();
  const talvex::contracts::DateOnly today = talvex::contracts::Today();
  std::vector<double> filters;
  std::size_t kept = 0;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    // The kept sizes are summed so each result is used; a sum of zero ends with exit 1.
    kept += talvex::ui::filterNodeList(*nodes, "User12", talvex::ui::kFilterAll, today).size();
    filters.push_back(micros(Clock::now() - start));
  }
  if (kept == 0) return 1;
  std::printf("BENCH nodes_filter_5000_us %.1f us\n", talvex::bench::Median(filters));

  talvex::ui::NodesModel model(*state);
  // This refresh runs outside the timing, so the 1,000 timed ticks run with nothing changed since
  // the last one.
  model.refresh();
  std::vector<double> ticks;
  int busy = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    // busy collects every accessor's result so the calls are used; if all 1,000 ticks sum to zero,
    // the bench exits 1.
    busy += model.refresh() ? 1 : 0;
    busy += model.selection();
    busy += model.job().has_value() ? 1 : 0;
    busy += static_cast<int>(model.metrics().total.size());
    ticks.push_back(micros(Clock::now() - start));
  }
  if (busy == 0) return 1;
  std::printf("BENCH nodes_tick_5000_us %.2f us\n", talvex::bench::Median(ticks));
  return 0;
}
