// dnsQueue: the DNS proxy's datagrams between the read loop and the answering tasks. At most 16
// are answered at once; the rest wait their turn, at most 1,024 of them holding 4 MiB together, so
// a flood of queries cannot grow the waiting list without bound: further datagrams are dropped.
//
// Use: the read loop calls push, then starts one answering task for each item startNext gives; a
// task answers its item and then the next one finishAndNext hands it, so a slot passes straight to
// the oldest waiting datagram. Every method may be called from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "vmgw/dns_message.hpp"

namespace talvex::vmgw {

inline constexpr std::size_t kDNSSlots = 16;
inline constexpr std::size_t kDNSWaitingMax = 1024;
inline constexpr std::size_t kDNSWaitingBytesMax = 4u << 20;

// One datagram read: its bytes and its sender.
template <class Peer>
struct dnsDatagram {
  DNSBytes query;
  Peer peer;
};

template <class Peer>
class dnsQueue {
 public:
  using Item = dnsDatagram<Peer>;

  // False, with nothing kept, when 1,024 datagrams wait already or the bytes waiting would pass
  // 4 MiB.
  bool push(Item item) {
    std::lock_guard lock(mu_);
    if (waiting_.size() >= kDNSWaitingMax) return false;
    if (item.query.size() > kDNSWaitingBytesMax - waitingBytes_) return false;
    waitingBytes_ += item.query.size();
    waiting_.push_back(std::move(item));
    return true;
  }

  // The oldest waiting datagram when a slot is free, which it then holds.
  std::optional<Item> startNext() {
    std::lock_guard lock(mu_);
    if (active_ >= kDNSSlots || waiting_.empty()) return std::nullopt;
    ++active_;
    return popLocked();
  }

  // An answering task is done with its datagram: the oldest waiting one takes over its slot, or,
  // with none waiting, the slot is given back.
  std::optional<Item> finishAndNext() {
    std::lock_guard lock(mu_);
    if (waiting_.empty()) {
      --active_;
      return std::nullopt;
    }
    return popLocked();
  }

  std::size_t active() const {
    std::lock_guard lock(mu_);
    return active_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mu_);
    return waiting_.size();
  }
  std::size_t waitingBytes() const {
    std::lock_guard lock(mu_);
    return waitingBytes_;
  }

 private:
  Item popLocked() {
    Item item = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= item.query.size();
    return item;
  }

  mutable std::mutex mu_;
  std::deque<Item> waiting_;
  std::size_t waitingBytes_ = 0;
  std::size_t active_ = 0;  // datagrams being answered, at most kDNSSlots
};

}  // namespace talvex::vmgw
