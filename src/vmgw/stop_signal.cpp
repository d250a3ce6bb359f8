#include "vmgw/stop_signal.hpp"

#include <utility>

namespace talvex::vmgw {

void StopSignal::Fire() {
  // The callbacks run under the lock, so that Forget cannot return while one is running.
  const std::lock_guard lock(mu_);
  if (fired_) return;
  fired_ = true;
  for (auto& [token, wake] : wakes_) wake();
  wakes_.clear();
}

bool StopSignal::Fired() const {
  const std::lock_guard lock(mu_);
  return fired_;
}

StopSignal::Token StopSignal::OnFire(std::function<void()> wake) {
  const std::lock_guard lock(mu_);
  const Token token = next_++;
  if (fired_) {
    wake();
    return token;
  }
  wakes_.emplace(token, std::move(wake));
  return token;
}

void StopSignal::Forget(Token token) {
  const std::lock_guard lock(mu_);
  wakes_.erase(token);
}

}  // namespace talvex::vmgw
