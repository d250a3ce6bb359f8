// HandleTable: the open diversion handles of a driverless diverter, each with its filter, layer
// and packet queue, in the order they were opened.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "vmgw/diverter.hpp"
#include "vmgw/standin/filter.hpp"
#include "vmgw/standin/packet_queue.hpp"

namespace talvex::vmgw::standin {

struct OpenHandle {
  OpenHandle(DivertHandle handle, Filter filter, int layer, std::size_t queueCapacity)
      : handle(handle), filter(std::move(filter)), layer(layer), queue(queueCapacity) {}

  const DivertHandle handle;
  const Filter filter;
  const int layer;
  PacketQueue queue;
};

// Every member may be called from any thread. A handle found by Find stays usable (its queue
// closed) after Remove, so a receive racing a close fails instead of touching freed memory.
class HandleTable {
 public:
  explicit HandleTable(std::size_t queueCapacity = PacketQueue::kDefaultCapacity)
      : queueCapacity_(queueCapacity) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle, never 0 nor kInvalidDivertHandle, never one handed out before.
  DivertHandle Add(Filter filter, int layer);
  // The open handle, or null.
  std::shared_ptr<OpenHandle> Find(DivertHandle handle) const;
  // Closes the handle's queue (waking its receives) and forgets it; false when it was not open.
  bool Remove(DivertHandle handle);
  void RemoveAll();

  // Queues a copy of the packet on the first open handle of `layer` whose filter takes it. True
  // when one took it, even when its full queue then dropped it: a taken packet goes nowhere else.
  bool Offer(int layer, std::span<const std::uint8_t> packet, std::span<const std::uint8_t> address);

 private:
  const std::size_t queueCapacity_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<OpenHandle>> handles_;  // guarded by mu_, in opening order
  DivertHandle nextHandle_ = 1;                       // guarded by mu_
};

}  // namespace talvex::vmgw::standin
