// What the gateway's tests wait on and read: a condition polled until it holds, and the log lines a
// gateway wrote, collected from whichever thread wrote them.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vmgw/gateway.hpp"

namespace talvex::vmgw::testing {

// Checks `done()` every millisecond; false once `limit` has passed without it.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class GatewayLog {
 public:
  // A sink for Start or SetLogger; the log must outlive the gateway's tasks.
  Gateway::LogFunc logger() {
    return [this](const std::string& line) {
      const std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mu_);
    return lines_;
  }
  bool logged(const std::string& line) const {
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // How many lines hold `needle`.
  int countLines(const std::string& needle) const {
    int n = 0;
    for (const std::string& line : lines()) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace talvex::vmgw::testing
