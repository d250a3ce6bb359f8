// Saving and opening a state file of 10,000 nodes: SaveNodes (protection of every password, the
// JSON text and the flushed replace of the file) and OpenAt (read, parse, unprotect, normalise).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "contracts/models.hpp"
#include "store/store.hpp"

namespace {

using talvex::contracts::NodeRecord;
using talvex::store::Store;

// Seven runs each of save and open; each result printed is the median of these seven timings.
constexpr int kNodes = 10000;
constexpr int kRuns = 7;

// Builds the records once, shared by every run. For example i = 1234 gives ID "1235", Port 1314,
// Username "user34", SimulatorNumbers "18", LastLatencyMs 84 and ExpiresOn 2025-11-03. Even i are
// shadowsocks with aes-256-gcm, and odd i leave both empty.
std::vector<NodeRecord> makeNodes() {
  std::vector<NodeRecord> nodes;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    NodeRecord n = talvex::contracts::NewNodeRecord();
    n.ID = std::to_string(i + 1);
    n.Host = "node-" + std::to_string(i) + ".example.net";
    n.Port = 1080 + i % 1000;
    n.Username = "user" + std::to_string(i % 50);
    n.Password = "password-" + std::to_string(i);  // every node its own password
    n.Region = "香港";
    // The day stays in 1..28, so the date exists in every month.
    n.ExpiresOn = talvex::contracts::DateOnly{2025, 1 + i % 12, 1 + i % 28};
    n.SimulatorNumbers = std::to_string(i % 64);
    n.MacAddress = "00-11-22-33-44-55";
    n.LastLatencyMs = 50 + i % 400;
    n.LastHealth = "正常 <" + std::to_string(i % 400) + " ms>";
    n.Protocol = i % 2 == 0 ? "shadowsocks" : "";
    n.Method = i % 2 == 0 ? "aes-256-gcm" : "";
    n.UdpCapable = i % 3;
    n.LastCheckedAt = talvex::contracts::Now();
    nodes.push_back(std::move(n));
  }
  return nodes;
}


double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "talvex-store-bench";
  // Clears what an earlier, interrupted run may have left before the folder is made again.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "state.json").string();
  const std::vector<NodeRecord> nodes = makeNodes();

  std::vector<double> saves;
  std::vector<double> opens;
  for (int run = 0; run < kRuns; ++run) {
    // A store opened fresh each run, so no password's protected text is reused from an earlier save.
    std::filesystem::remove(path);
    // The file was just removed, so this open must work from nothing; a failure ends the bench
    // with exit 1.
    auto store = Store::OpenAt(path);
    if (!store.ok()) {
      std::fprintf(stderr, "open: %s\n", store.error().message().c_str());
      return 1;
    }
    // The clock covers SaveNodes alone, not the open before it.
    const auto saveStart = std::chrono::steady_clock::now();
    if (auto st = (*store)->SaveNodes(nodes); !st.ok()) {
      std::fprintf(stderr, "save: %s\n", st.error().message().c_str());
      return 1;
    }
    saves.push_back(millisSince(saveStart));

    const auto openStart = std::chrono::steady_clock::now();
    auto reopened = Store::OpenAt(path);
    // The time is taken before the check, so only OpenAt itself is measured.
    opens.push_back(millisSince(openStart));
    // The reopened state must hold all 10,000 nodes, or the save or the load lost records.
    if (!reopened.ok() || (*reopened)->Snapshot().Nodes.size() != nodes.size()) {
      std::fprintf(stderr, "reopen failed\n");
      return 1;
    }
  }
  std::printf("BENCH store_save_10k_ms %.1f ms\n", talvex::bench::Median(saves));
  std::printf("BENCH store_open_10k_ms %.1f ms\n", talvex::bench::Median(opens));
  // Reports the size left by the last run's save, before the folder is deleted.
  std::printf("state file: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  std::filesystem::remove_all(folder);
  return 0;
}
