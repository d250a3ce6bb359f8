/*
 * A mutex-guarded deque with one condition variable: Push appends and wakes one Pop, Pop waits for
 * a packet or for Close, and Close empties the deque and wakes every waiter.
 */
#include "vmgw/standin/packet_queue.hpp"

#include <utility>

namespace talvex::vmgw::standin {

bool PacketQueue::Push(DivertedPacket packet) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    if (packets_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    packets_.push_back(std::move(packet));
  }
  // Notified after the lock is released, so the woken Pop can take the lock at once.
  ready_.notify_one();
  return true;
}

std::optional<DivertedPacket> PacketQueue::Pop() {
  std::unique_lock lock(mu_);
  // The predicate makes a spurious wake-up wait again.
  ready_.wait(lock, [this] { return closed_ || !packets_.empty(); });
  if (closed_) return std::nullopt;
  DivertedPacket packet = std::move(packets_.front());
  packets_.pop_front();
  return packet;
}

void PacketQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    packets_.clear();
  }
  ready_.notify_all();
}

bool PacketQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::size_t PacketQueue::size() const {
  std::lock_guard lock(mu_);
  return packets_.size();
}

std::uint64_t PacketQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace talvex::vmgw::standin
