// tickUntilStopped: the body of the gateway's periodic loops (NAT pruning, the diagnostic line).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "vmgw/stop_signal.hpp"

namespace talvex::vmgw {

// Runs `onTick` every `every` on the calling coroutine's executor until `stop` fires; a fire ends the
// wait at once, and no tick runs after it. Spawn the caller on a strand or a single-threaded
// executor: the wake-up is posted to it.
asio::awaitable<void> tickUntilStopped(std::shared_ptr<StopSignal> stop, std::chrono::milliseconds every,
                                       std::function<void()> onTick);

}  // namespace talvex::vmgw
