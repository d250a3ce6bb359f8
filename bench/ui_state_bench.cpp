// The application state's node list as the window thread reads it, with 5,000 nodes:
//   BENCH appstate_nodes_copy_5000_us   one Nodes call (the median of 1,000)
//   BENCH appstate_nodes_wait_max_ms    the longest Nodes call on another thread while a test job of
//                                       all 5,000 nodes runs, merges and saves
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "support/temp_folder.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace std::chrono_literals;
using talvex::contracts::NodeRecord;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 5000;

std::vector<NodeRecord> manyNodes() {
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    NodeRecord node = talvex::contracts::NewNodeRecord();
    node.ID = std::to_string(i);
    node.Host = "127.0.0.2";  // nothing listens there: each test fails at once
    node.Port = 20000 + i;
    node.Username = "user" + std::to_string(i);
    node.SimulatorNumbers = std::to_string(i % 64);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
  talvex::test::TempFolder folder("appstate-bench");
  talvex::ui::AppStateOptions options;
  options.statePath = folder.File("state.json");
  options.storeOptions.log = nullptr;
  options.storeOptions.migrateLegacy = nullptr;
  auto opened = talvex::ui::AppState::New(std::move(options));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
    return 1;
  }
  std::unique_ptr<talvex::ui::AppState> state = std::move(*opened);
  if (!state->SaveNodes(manyNodes()).ok()) return 1;

  std::vector<double> copies;
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    talvex::ui::NodeList list = state->Nodes();
    copies.push_back(micros(Clock::now() - start));
    if (list->size() != kNodes) return 1;
  }
  std::printf("BENCH appstate_nodes_copy_5000_us %.2f us\n", talvex::bench::Median(copies));

  // The same reader with no job beside it: on a busy machine its longest call is the scheduler's
  // doing, not the state's, and says how far the figure below can be trusted.
  {
    std::atomic<bool> idleStop{false};
    double idleLongest = 0;
    std::thread idle([&] {
      while (!idleStop) {
        const auto start = Clock::now();
        talvex::ui::NodeList list = state->Nodes();
        idleLongest = std::max(idleLongest, micros(Clock::now() - start));
        std::this_thread::sleep_for(200us);
      }
    });
    std::this_thread::sleep_for(3s);
    idleStop = true;
    idle.join();
    std::printf("# the longest Nodes call with no job running: %.3f ms\n", idleLongest / 1000.0);
  }

  const talvex::ui::NodeList before = state->Nodes();
  std::vector<std::string> ids;
  for (const NodeRecord& node : *before) ids.push_back(node.ID);
  std::atomic<bool> stop{false};
  double longest = 0;
  std::thread reader([&] {
    while (!stop) {
      const auto start = Clock::now();
      talvex::ui::NodeList list = state->Nodes();
      longest = std::max(longest, micros(Clock::now() - start));
      std::this_thread::sleep_for(200us);
    }
  });
  if (!state->StartTest(ids, "test").ok()) return 1;
  // Until the merged list is published: the job's end, its merge and its save.
  const auto deadline = Clock::now() + 120s;
  while (state->Nodes() == before && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  stop = true;
  reader.join();
  if (state->Nodes() == before) {
    std::fprintf(stderr, "the job's results never arrived\n");
    return 1;
  }
  std::printf("BENCH appstate_nodes_wait_max_ms %.3f ms\n", longest / 1000.0);
  return 0;
}
