// AcceptBackoff: the accept loop's pause after failed accepts, short after a lone failure and
// growing while the failures go on, so a listener in trouble (out of descriptors, say) is not spun.
#pragma once

#include <chrono>

namespace talvex::contracts {

// The pauses run 5, 10, 20, 40, 80, 160, 320, 640 ms over a run of failures, doubling while below
// 1 s, and then stay at 1,280 ms. A successful accept (or a quiet time out) ends the run.
class AcceptBackoff {
 public:
  // One more failed accept: the pause to take before the next accept.
  std::chrono::milliseconds Failed();
  // An accept that succeeded: the next failure starts a new run.
  void Reset() { wait_ = std::chrono::milliseconds{0}; }

 private:
  std::chrono::milliseconds wait_{0};
};

}  // namespace talvex::contracts
