// The pool of entry points behind EventCallback.
#include "nfapi/event_callback.hpp"

#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "contracts/format.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi {

namespace {

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<const EventHandler*> handler{nullptr};
  std::atomic<int> inFlight{0};
};

// Constant-initialised: the atomics' constructors are constexpr, so no constructor runs at start.
std::array<Slot, kEventCallbackSlots>& slots() {
  static std::array<Slot, kEventCallbackSlots> pool;
  return pool;
}

// An entry counts itself in before it reads the binding, and release() clears the binding before it
// waits for the count, both sequentially consistent: either the entry sees the cleared binding or
// release() sees the entry's count and waits for it.
std::int32_t dispatch(std::size_t index, std::uint64_t endpointId, ConnectionRecord* record) {
  Slot& slot = slots()[index];
  slot.inFlight.fetch_add(1);
  std::int32_t result = 0;
  if (const EventHandler* handler = slot.handler.load(); handler != nullptr) {
    try {
      result = (*handler)(endpointId, record);
    } catch (...) {
      result = 0;
    }
  }
  slot.inFlight.fetch_sub(1);
  return result;
}

template <std::size_t I>
std::int32_t TALVEX_NF_CDECL entryPoint(std::uint64_t endpointId, ConnectionRecord* record) {
  return dispatch(I, endpointId, record);
}

template <std::size_t... I>
constexpr std::array<TcpEventEntry, sizeof...(I)> makeEntries(std::index_sequence<I...>) {
  return {&entryPoint<I>...};
}

constexpr std::array<TcpEventEntry, kEventCallbackSlots> kEntries =
    makeEntries(std::make_index_sequence<kEventCallbackSlots>());

}  // namespace

EventCallback::EventCallback(std::size_t slot, std::unique_ptr<EventHandler> handler) noexcept
    : slot_(slot), handler_(std::move(handler)) {
  slots()[slot_].handler.store(handler_.get());
}

EventCallback::EventCallback(EventCallback&& other) noexcept
    : slot_(std::exchange(other.slot_, kNoSlot)), handler_(std::move(other.handler_)) {}

EventCallback& EventCallback::operator=(EventCallback&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, kNoSlot);
    handler_ = std::move(other.handler_);
  }
  return *this;
}

EventCallback::~EventCallback() { release(); }

TcpEventEntry EventCallback::entry() const noexcept { return slot_ == kNoSlot ? nullptr : kEntries[slot_]; }

void EventCallback::release() noexcept {
  if (slot_ == kNoSlot) {
    return;
  }
  Slot& slot = slots()[slot_];
  slot.handler.store(nullptr);
  while (slot.inFlight.load() != 0) {
    std::this_thread::yield();
  }
  slot.taken.store(false);
  slot_ = kNoSlot;
  handler_.reset();
}

contracts::Result<EventCallback> NewEventCallback1(EventHandler handler) {
  for (std::size_t index = 0; index < kEventCallbackSlots; ++index) {
    bool expected = false;
    if (slots()[index].taken.compare_exchange_strong(expected, true)) {
      return EventCallback(index, std::make_unique<EventHandler>(std::move(handler)));
    }
  }
  return contracts::Error(contracts::Format(kCallbacksExhaustedFormat, kEventCallbackSlots));
}

}  // namespace talvex::nfapi
