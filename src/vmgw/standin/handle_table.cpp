#include "vmgw/standin/handle_table.hpp"

#include <algorithm>
#include <utility>

namespace talvex::vmgw::standin {

DivertHandle HandleTable::Add(Filter filter, int layer) {
  std::lock_guard lock(mu_);
  // Post-increment: the first handle is 1, the next 2, and so on.
  const DivertHandle handle = nextHandle_++;
  handles_.push_back(std::make_shared<OpenHandle>(handle, std::move(filter), layer, queueCapacity_));
  return handle;
}

std::shared_ptr<OpenHandle> HandleTable::Find(DivertHandle handle) const {
  std::lock_guard lock(mu_);
  for (const auto& open : handles_) {
    if (open->handle == handle) return open;
  }
  return nullptr;
}

bool HandleTable::Remove(DivertHandle handle) {
  std::shared_ptr<OpenHandle> removed;
  {
    std::lock_guard lock(mu_);
    const auto it = std::find_if(handles_.begin(), handles_.end(),
                                 [handle](const std::shared_ptr<OpenHandle>& open) { return open->handle == handle; });
    if (it == handles_.end()) return false;
    removed = std::move(*it);
    handles_.erase(it);
  }
  removed->queue.Close();
  return true;
}

void HandleTable::RemoveAll() {
  std::vector<std::shared_ptr<OpenHandle>> removed;
  {
    std::lock_guard lock(mu_);
    removed.swap(handles_);
  }
  for (const auto& open : removed) open->queue.Close();
}

bool HandleTable::Offer(int layer, std::span<const std::uint8_t> packet, std::span<const std::uint8_t> address) {
  // Parsed before locking, so only the filter checks run under the lock.
  const PacketFields fields = ReadPacketFields(packet);
  std::shared_ptr<OpenHandle> taker;
  {
    std::lock_guard lock(mu_);
    for (const auto& open : handles_) {
      if (open->layer == layer && open->filter.Matches(fields)) {
        taker = open;
        break;
      }
    }
  }
  if (!taker) return false;
  DivertedPacket copy;
  copy.bytes.assign(packet.begin(), packet.end());
  // A shorter address fills only the front of the record and the rest stays zero; a longer one is
  // cut at the record's size.
  std::copy_n(address.begin(), std::min(address.size(), copy.address.size()), copy.address.begin());
  taker->queue.Push(std::move(copy));
  return true;
}

}  // namespace talvex::vmgw::standin
