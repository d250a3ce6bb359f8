// The import dialog's accept step over a large paste: 10,000 lines against a library of 5,000
// nodes (ParseMany with its duplicate check, and joinParseErrors for the skipped lines' toast).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "contracts/models.hpp"
#include "saved_nodes.hpp"
#include "ui/dialogs/import_form.hpp"

namespace {

using talvex::contracts::NodeRecord;

constexpr int kLines = 10000;
constexpr int kLibrary = 5000;
constexpr int kRuns = 10;

// Mostly new nodes of both protocols, with a share of library duplicates and bad lines.
std::string pastedLine(int i) {
  const std::string n = std::to_string(i);
  switch (i % 10) {
    case 0: return talvex::bench::SavedNodeHost(i % kLibrary) + "|1080|user|pw";  // duplicate
    case 1: return "bad line " + n;
    case 2: return "new-" + n + ".example.net|8388|Shadowsocks|aes-256-gcm|pw-" + n + "|2025-06-30";
    default: return "new-" + n + ".example.net|1080|user" + n + "|secret|2025-06-30|" + std::to_string(i % 9 + 1);
  }
}

}  // namespace

int main() {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += pastedLine(i) + "\r\n";
  const std::vector<NodeRecord> library = talvex::bench::SavedNodes(kLibrary);
  std::vector<double> times;
  talvex::ui::importOutcome outcome;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    outcome = talvex::ui::acceptImport(text, library);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    times.push_back(elapsed.count());
  }
  if (!outcome.accepted || outcome.nodes.size() + static_cast<std::size_t>(outcome.skipped) != kLines) {
    std::fprintf(stderr, "%zu nodes and %d skipped for %d lines\n", outcome.nodes.size(), outcome.skipped, kLines);
    return 1;
  }
  std::printf("BENCH import_accept_10k_ms %.1f ms\n", talvex::bench::Median(times));
  return 0;
}
