// TrafficRecorder: keeps every report a Runtime makes through its TrafficSink and HealthSink, for
// tests that wait for a process's counters or look at the health notes. The sinks it hands out
// point back at it, so it must outlive the Runtime they are given to, which reports while it
// closes. Safe to use from any thread: the runtime reports from its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataplane/runtime.hpp"

namespace talvex::dataplane::test {

// One TrafficSink report; the counts are cumulative.
struct TrafficLine {
  std::int32_t pid = 0;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  bool established = false;
  std::string lastError;
};

class TrafficRecorder {
 public:
  TrafficRecorder() = default;
  TrafficRecorder(const TrafficRecorder&) = delete;
  TrafficRecorder& operator=(const TrafficRecorder&) = delete;

  TrafficSink AsTrafficSink() {
    return [this](std::int32_t pid, std::int64_t sent, std::int64_t received, bool established,
                  const std::string& lastError) { record({pid, sent, received, established, lastError}); };
  }
  HealthSink AsHealthSink() {
    return [this](bool ready, const std::string& message) { recordHealth(ready, message); };
  }

  // The (ready, message) reports, oldest first.
  std::vector<std::pair<bool, std::string>> Health() {
    std::lock_guard lock(mu_);
    return health_;
  }

  // Waits (up to `limit`) for a traffic line of `pid` that satisfies `good`; returns the last one.
  std::optional<TrafficLine> WaitTraffic(std::int32_t pid, const std::function<bool(const TrafficLine&)>& good,
                                         std::chrono::seconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    std::optional<TrafficLine> last;
    changed_.wait_for(lock, limit, [&] {
      last = lastOf(pid);
      return last && good(*last);
    });
    return last;
  }

  bool SawTraffic(std::int32_t pid) {
    std::lock_guard lock(mu_);
    return lastOf(pid).has_value();
  }

 private:
  // Under mu_.
  std::optional<TrafficLine> lastOf(std::int32_t pid) const {
    std::optional<TrafficLine> last;
    for (const TrafficLine& line : traffic_) {
      if (line.pid == pid) {
        last = line;
      }
    }
    return last;
  }

  void record(TrafficLine line) {
    {
      std::lock_guard lock(mu_);
      traffic_.push_back(std::move(line));
    }
    changed_.notify_all();
  }

  void recordHealth(bool ready, const std::string& message) {
    std::lock_guard lock(mu_);
    health_.emplace_back(ready, message);
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<TrafficLine> traffic_;
  std::vector<std::pair<bool, std::string>> health_;
};

}  // namespace talvex::dataplane::test
