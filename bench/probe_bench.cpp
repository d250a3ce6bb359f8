// A test job of 1,000 nodes against local SOCKS5 fakes that answer at once and complete a real TLS
// handshake behind the CONNECT: the job's wall time and the process's peak memory.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "probe/batch.hpp"
#include "probe/prober.hpp"
#include "probe/tracker.hpp"
#include "support/tls_test_server.hpp"  // tests/support: the fake node and its TLS server

namespace {

using talvex::contracts::NodeRecord;

constexpr int kNodes = 1000;

// The peak resident set of this process in MiB (VmHWM), 0 when unknown.
double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main() {
  talvex::test::TlsTestServer fake({"egress.test", true});
  talvex::probe::ProbeSettings settings;
  settings.Targets = {{"127.0.0.1", 443, "egress.test"}};  // the fake answers CONNECT itself
  settings.CAFile = fake.ca_file();
  const talvex::probe::Prober prober(settings);

  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    NodeRecord node = talvex::contracts::NewNodeRecord();
    node.ID = std::to_string(i);
    node.Host = "127.0.0.1";
    node.Port = fake.port();
    nodes.push_back(node);
  }

  auto tracker = talvex::probe::NewTracker("test", kNodes);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<NodeRecord> results = talvex::probe::TestNodesBatch(nullptr, nodes, tracker, prober);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;

  const talvex::contracts::NodeJobProgress progress = tracker->Snapshot();
  if (progress.Succeeded != kNodes) {
    std::fprintf(stderr, "only %d of %d nodes passed; first result: %s\n", progress.Succeeded, kNodes,
                 results.front().LastHealth.c_str());
    return 1;
  }
  std::printf("BENCH probe_batch_1000_s %.3f s\n", wall.count());
  std::printf("BENCH probe_batch_peak_mib %.1f MiB\n", peakMiB());
  return 0;
}
