// StopSignal: the stop signal of one gateway run. Fired once by the gateway's stop (and by the
// test set-up), read by every loop that the run started; a loop that waits on a timer registers a
// callback that wakes it. Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace talvex::vmgw {

class StopSignal {
 public:
  using Token = std::uint64_t;

  // Runs every registered callback once, on the calling thread; later calls do nothing.
  void Fire();
  bool Fired() const;
  // `wake` runs at Fire, or at once (on the calling thread) when the signal has already fired. The
  // callback must not call back into this signal.
  Token OnFire(std::function<void()> wake);
  // After Forget returns, the callback of `token` is not running and will not run.
  void Forget(Token token);

 private:
  mutable std::mutex mu_;
  bool fired_ = false;
  Token next_ = 1;
  std::map<Token, std::function<void()>> wakes_;
};

}  // namespace talvex::vmgw
