// nodeBreaker: stops the TCP relay from hammering a node that keeps failing. Eight failed dials of
// one node in a row open its breaker for 15 s (to the whole second), during which the relay closes
// that node's guests' new connections without dialing; a successful dial resets the count. One
// breaker per node, not per gateway, so one VM's dead node never closes another VM's connections.
// Every method may be called from any thread.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "dataplane/dialer/node_config.hpp"

namespace talvex::vmgw {

inline constexpr std::int64_t kBreakerFailures = 8;
inline constexpr std::chrono::seconds kBreakerCoolDown{15};

// The current Unix time in whole seconds; the system clock unless a test gives its own.
using UnixSecondsClock = std::function<std::int64_t()>;

// A node as the breaker tells nodes apart: the exit it dials, not the record's ID or password.
struct breakerKey {
  std::string host;
  int port = 0;
  std::string username;
  std::string method;
  std::string protocol;

  friend auto operator<=>(const breakerKey&, const breakerKey&) = default;
};

breakerKey breakerKeyFor(const dataplane::NodeConfig& node);

class nodeBreaker {
 public:
  explicit nodeBreaker(UnixSecondsClock clock = {});

  // The node's connections are refused now: the time is below its `breakerUntil`.
  bool open(const dataplane::NodeConfig& node) const;
  // One more failed dial. True when it opened the breaker (the caller logs breakerOpenLine); the
  // count then starts from 0.
  bool failed(const dataplane::NodeConfig& node);
  // A successful dial: the count starts from 0.
  void succeeded(const dataplane::NodeConfig& node);
  // Forgets the nodes that no route names any more.
  void prune(std::span<const dataplane::NodeConfig> routed);
  std::size_t size() const;

 private:
  struct state {
    std::int64_t failStreak = 0;
    std::int64_t breakerUntil = 0;  // Unix seconds; 0 at first
  };
  std::int64_t now() const;

  UnixSecondsClock clock_;
  mutable std::mutex mu_;
  std::map<breakerKey, state> nodes_;
};

// "经节点连续失败 8 次，熔断 15s（冷却后自动重试）".
std::string breakerOpenLine();

}  // namespace talvex::vmgw
