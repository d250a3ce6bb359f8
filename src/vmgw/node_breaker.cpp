// The TCP relay's per-node breaker.
#include "vmgw/node_breaker.hpp"

#include <set>
#include <utility>

#include "contracts/format.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {

// Records that differ only in other fields share one breaker state.
breakerKey breakerKeyFor(const dataplane::NodeConfig& node) {
  return breakerKey{node.Host, node.Port, node.Username, node.Method, node.Protocol};
}

nodeBreaker::nodeBreaker(UnixSecondsClock clock) : clock_(std::move(clock)) {}

std::int64_t nodeBreaker::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool nodeBreaker::open(const dataplane::NodeConfig& node) const {
  const std::int64_t at = now();
  std::lock_guard lock(mu_);
  const auto it = nodes_.find(breakerKeyFor(node));
  // A node with no entry is never open; a breaker set at 100 refuses through 114 and admits again
  // at 115.
  return it != nodes_.end() && at < it->second.breakerUntil;
}

bool nodeBreaker::failed(const dataplane::NodeConfig& node) {
  const std::int64_t at = now();
  std::lock_guard lock(mu_);
  // The first failure creates a zeroed state through operator[].
  state& s = nodes_[breakerKeyFor(node)];
  // Failures while open still count, and the streak restarts at 0 on opening, so eight more
  // failures are needed to reopen.
  if (++s.failStreak < kBreakerFailures) return false;
  s.breakerUntil = at + kBreakerCoolDown.count();
  s.failStreak = 0;
  return true;
}

void nodeBreaker::succeeded(const dataplane::NodeConfig& node) {
  std::lock_guard lock(mu_);
  const auto it = nodes_.find(breakerKeyFor(node));
  // Neither creates an entry nor clears a breakerUntil already set.
  if (it != nodes_.end()) it->second.failStreak = 0;
}

void nodeBreaker::prune(std::span<const dataplane::NodeConfig> routed) {
  std::set<breakerKey> keep;
  for (const dataplane::NodeConfig& node : routed) keep.insert(breakerKeyFor(node));
  std::lock_guard lock(mu_);
  // Any node whose key is not among the routed nodes loses its streak and breaker.
  std::erase_if(nodes_, [&keep](const auto& entry) { return !keep.contains(entry.first); });
}

std::size_t nodeBreaker::size() const {
  std::lock_guard lock(mu_);
  return nodes_.size();
}

std::string breakerOpenLine() {
  return contracts::Format(kBreakerOpenFormat, kBreakerFailures, kBreakerCoolDown);
}

}  // namespace talvex::vmgw
