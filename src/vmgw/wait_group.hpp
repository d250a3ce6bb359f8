// WaitGroup: counts the long-lived tasks of a gateway run, so that the stop can wait for them to
// end, for a while. Every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace talvex::vmgw {

class WaitGroup {
 public:
  // Counts one task; call before it starts.
  void Add();
  // One task has ended.
  void Done();
  // True when the count reached 0 within `limit`.
  bool WaitFor(std::chrono::milliseconds limit);
  int Count() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace talvex::vmgw
