// One process's relay counters: written by its relay and copy tasks, read by the traffic report.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace talvex::dataplane {

class ProcessCounter {
 public:
  std::atomic<std::int64_t> sent{0};
  std::atomic<std::int64_t> received{0};
  // Set by the first successful node dial of any of the process's connections, never cleared.
  std::atomic<bool> established{false};

  // The latest failure text; once set it is replaced but never cleared.
  void NoteError(std::string text) {
    std::lock_guard lock(mu_);
    lastError_ = std::move(text);
  }
  std::string LastError() const {
    std::lock_guard lock(mu_);
    return lastError_;
  }

 private:
  mutable std::mutex mu_;
  std::string lastError_;
};

}  // namespace talvex::dataplane
