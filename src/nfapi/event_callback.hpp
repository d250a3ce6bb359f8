// Entry points for the TCP event slots of the handler table that call a C++ handler.
//
// The driver calls plain C functions without a context argument, so each entry point is one of a
// fixed pool of functions compiled into the program, bound at run time to a handler. An
// EventCallback owns one such binding; the relay makes two (connect request and close) per start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "contracts/result.hpp"
#include "nfapi/driver_records.hpp"

namespace talvex::nfapi {

// Called on the driver's threads, concurrently with itself; returns what the entry point returns.
using EventHandler = std::function<std::int32_t(std::uint64_t endpointId, ConnectionRecord* record)>;

// How many bindings can exist at once.
inline constexpr std::size_t kEventCallbackSlots = 16;

// One bound entry point. Move-only. Destroying it (or moving another over it) unbinds the entry,
// which then returns 0 without calling anything, and waits for calls already inside the handler
// to return; so it must not be destroyed from inside its own handler. An exception that escapes
// the handler is dropped at the entry point and the call returns 0: the driver's threads must
// never unwind.
class EventCallback {
 public:
  EventCallback(EventCallback&& other) noexcept;
  EventCallback& operator=(EventCallback&& other) noexcept;
  EventCallback(const EventCallback&) = delete;
  EventCallback& operator=(const EventCallback&) = delete;
  ~EventCallback();

  // The entry point to put into slot 2, 3 or 4 of a HandlerTable.
  TcpEventEntry entry() const noexcept;

 private:
  friend contracts::Result<EventCallback> NewEventCallback1(EventHandler handler);
  EventCallback(std::size_t slot, std::unique_ptr<EventHandler> handler) noexcept;
  void release() noexcept;

  static constexpr std::size_t kNoSlot = kEventCallbackSlots;
  std::size_t slot_ = kNoSlot;
  std::unique_ptr<EventHandler> handler_;
};

// Binds `handler` to a free entry point. Fails when all kEventCallbackSlots are bound.
contracts::Result<EventCallback> NewEventCallback1(EventHandler handler);

}  // namespace talvex::nfapi
