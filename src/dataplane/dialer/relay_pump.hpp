// The two copy directions of one relayed connection and the first-flight peek before them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"

namespace talvex::dataplane {

// How long the second direction may go on once the first has ended.
inline constexpr std::chrono::seconds kSecondDirectionWait{2};
// How long the relay waits for a client's first bytes before dialling without a sniffed name.
inline constexpr std::chrono::milliseconds kSniffWait{300};
inline constexpr std::size_t kPeekBufferSize = 64 * 1024;
inline constexpr std::size_t kClientBufferSize = 64 * 1024;
inline constexpr std::size_t kNodeBufferSize = 32 * 1024;

// Says of the bytes read so far whether the caller has all it needs from the first flight.
using FirstFlightDone = std::function<bool(std::span<const std::byte>)>;

// Reads the client's first bytes until at least `enough` have come, `done` (when given) holds for
// what came, the stream ends or kSniffWait has passed, and leaves the deadline cleared. `done` is
// asked after every read that brought bytes. The 64 KiB read buffer lives only inside this call;
// what was read is returned to be relayed first.
asio::awaitable<std::vector<std::byte>> peekFirstFlight(contracts::ByteStream& client, std::size_t enough,
                                                        FirstFlightDone done = {});

// Copies client → node (counting into `sent`) and node → client (into `received`) as two
// coroutines awaited together with a watchdog: once one direction ends (end of stream or error),
// the other has kSecondDirectionWait more, then both streams are closed. Neither direction closes
// or half-closes a stream by itself. Both streams are owned by the caller and outlive the call.
asio::awaitable<void> relayBothWays(contracts::ByteStream& client, contracts::ByteStream& node,
                                    std::atomic<std::int64_t>& sent, std::atomic<std::int64_t>& received);

}  // namespace talvex::dataplane
