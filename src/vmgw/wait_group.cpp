#include "vmgw/wait_group.hpp"

namespace talvex::vmgw {

void WaitGroup::Add() {
  const std::lock_guard lock(mu_);
  ++count_;
}

void WaitGroup::Done() {
  const std::lock_guard lock(mu_);
  // Notified under the lock: a waiter may free the group as soon as it sees zero.
  if (--count_ == 0) zero_.notify_all();
}

bool WaitGroup::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return zero_.wait_for(lock, limit, [this] { return count_ <= 0; });
}

int WaitGroup::Count() const {
  const std::lock_guard lock(mu_);
  return count_;
}

}  // namespace talvex::vmgw
