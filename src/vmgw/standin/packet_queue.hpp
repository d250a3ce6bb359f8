// PacketQueue: the packets one diversion handle has taken and not yet handed to a receive. Bounded:
// a packet that finds the queue full is dropped, as the driver drops what its queue cannot hold.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "vmgw/address_record.hpp"

namespace talvex::vmgw::standin {

struct DivertedPacket {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, kAddressRecordSize> address{};
};

// Every member may be called from any thread. Close is final: it drops what is queued, wakes every
// blocked Pop and makes later ones return at once.
class PacketQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 512;

  explicit PacketQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // False, with the packet dropped, when the queue is full or closed.
  bool Push(DivertedPacket packet);
  // Blocks until a packet is queued; nullopt once the queue is closed.
  std::optional<DivertedPacket> Pop();
  void Close();

  bool closed() const;
  std::size_t size() const;
  // Packets Push refused because the queue was full.
  std::uint64_t dropped() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<DivertedPacket> packets_;  // guarded by mu_
  bool closed_ = false;                 // guarded by mu_
  std::uint64_t dropped_ = 0;           // guarded by mu_
};

}  // namespace talvex::vmgw::standin
