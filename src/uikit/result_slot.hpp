// ResultSlot<T>: one value handed from a worker thread to the window thread. `put` from any thread
// (a later put replaces a value not yet taken); `take` on the window thread, which empties the slot.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace talvex::uikit {

template <typename T>
class ResultSlot {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // The value put since the last take, or none.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace talvex::uikit
