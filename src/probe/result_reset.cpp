// Clearing stale and outdated test results.
#include "probe/result_reset.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

#include "contracts/text.hpp"
#include "probe/endpoint.hpp"

namespace talvex::probe {
namespace {

// Whole seconds are scaled to nanoseconds to compare with the check time's unixNanos.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Both reset rules put a node back to this untested state, including UdpCapable, so no capability
// stays behind without a result.
void clearResult(contracts::NodeRecord& node) {
  node.LastHealth = std::string(contracts::kUntestedHealth);
  node.LastLatencyMs.reset();
  node.LastCheckedAt.reset();
  node.UdpCapable = 0;
}

bool hasResult(const contracts::NodeRecord& node) {
  // Surrounding spaces are ignored, so a health text of only spaces counts as no result and is
  // never cleared.
  const std::string_view health = contracts::TrimSpace(node.LastHealth);
  return !health.empty() && health != contracts::kUntestedHealth;
}

bool isStale(const contracts::NodeRecord& node, const contracts::Time& now) {
  if (!node.LastCheckedAt) return true;
  // Strictly greater: with the 600 s limit, a result exactly 600'000'000'000 ns old stays and one
  // a nanosecond older is cleared; a check time after `now` gives a negative difference and stays.
  return now.unixNanos - node.LastCheckedAt->unixNanos > kResultValidSeconds * kNanosPerSecond;
}

}  // namespace

void SanitizeStaleResults(std::vector<contracts::NodeRecord>& nodes, const contracts::Time& now) {
  for (contracts::NodeRecord& node : nodes) {
    if (hasResult(node) && isStale(node, now)) clearResult(node);
  }
}

void ResetChangedResults(const std::vector<contracts::NodeRecord>& previous, std::vector<contracts::NodeRecord>& next) {
  // Keys are views into the IDs of `previous`, which must not change while the map is in use;
  // assigning over a repeated ID keeps its last node.
  std::unordered_map<std::string_view, const contracts::NodeRecord*> byID;
  for (const contracts::NodeRecord& node : previous) byID[node.ID] = &node;
  for (contracts::NodeRecord& node : next) {
    const auto found = byID.find(node.ID);
    if (found == byID.end() || Endpoint(*found->second) != Endpoint(node)) clearResult(node);
  }
}

}  // namespace talvex::probe
