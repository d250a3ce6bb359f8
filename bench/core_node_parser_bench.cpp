// Importing a large node list: ParseMany over 100,000 lines that mix every separator and line form,
// Shadowsocks and SOCKS5, expiry dates in all their forms, emulator numbers, duplicates and bad
// lines, on top of a saved list of 1,000 nodes.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "contracts/models.hpp"
#include "core/node_parser.hpp"
#include "saved_nodes.hpp"

namespace {

using talvex::contracts::NodeRecord;

constexpr int kLines = 100000;
constexpr int kExisting = 1000;
constexpr int kRuns = 7;

// One line per form, cycled; the line's number in the host keeps most nodes distinct.
std::string lineFor(int i) {
  const std::string n = std::to_string(i);
  const std::string host = "node-" + n + ".example.net";
  switch (i % 16) {
    case 0: return host + "|1080|user" + n + "|secret-" + n;
    case 1: return host + "|1080|user|pw|2025-03-01|1,2;3";
    case 2: return host + "|8388|ss|aes-256-gcm|pw-" + n + "|2025/3/1";
    case 3: return host + "|8388|aes-128-gcm|pw-" + n;
    case 4: return host + "|8388||chacha20-ietf-poly1305|pw|2025.3.1";
    case 5: return "10." + std::to_string(i % 250) + "." + std::to_string((i / 250) % 250) + ".1,1080,u,p";
    case 6: return host + "/1080/u/p";
    case 7: return host + " 1080 user pass 2024-02-29T12:00:00";
    case 8: return host + ":1080:user:pa:ss";
    case 9: return "[2001:db8::" + std::to_string(i % 65536) + "]|443|u|p|2024-02-29 08:30:00";
    case 10: return host + "|8388|SS|rc4-md5|pw";       // refused: stream cipher
    case 11: return "bad_host_" + n + "|1080|u|p";      // refused: host
    case 12: return host + "|70000|u|p";                // refused: port
    case 13: return host + "|1080|u|p|2024/2/30";       // refused: expiry
    case 14: return "node-1.example.net|1080|user1|x";  // refused: duplicate
    default: return "ss://not-a-line-" + n;             // refused: format
  }
}

std::string makeText() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += lineFor(i);
    text += (i % 3 == 0) ? "\r\n" : "\n";
  }
  return text;
}

}  // namespace

int main() {
  const std::string text = makeText();
  const std::vector<NodeRecord> existing = talvex::bench::SavedNodes(kExisting);
  std::vector<double> rates;
  std::size_t accepted = 0;
  std::size_t refused = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const talvex::core::ParsedNodes parsed = talvex::core::ParseMany(text, existing);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rates.push_back(kLines / elapsed.count());
    accepted = parsed.Nodes.size();
    refused = parsed.Errors.size();
  }
  if (accepted + refused != static_cast<std::size_t>(kLines)) {
    std::fprintf(stderr, "%zu nodes and %zu refused lines for %d lines\n", accepted, refused, kLines);
    return 1;
  }
  std::printf("BENCH parse_lines_per_s %.0f lines/s\n", talvex::bench::Median(rates));
  return 0;
}
