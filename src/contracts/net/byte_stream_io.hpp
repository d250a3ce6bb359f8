// Composite operations over a ByteStream that every protocol layer needs, such as exact reads.
//
// Include this header only from network code: it brings in Asio's coroutine types.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"

namespace talvex::contracts {

// What a layer reports when the stream below it returned neither data nor an error.
inline constexpr std::string_view kReadReturnedNoData = "byte stream read returned no data";

// Reads until `buffer` is full, however the stream splits what the peer sent. The count is the
// number of bytes read. On failure the error is the stream's own, unchanged, so a peer that closes
// early shows as kStreamEndOfFile even when part of the buffer was filled. An empty buffer returns
// at once. The caller keeps `stream` and `buffer` alive until the read completes.
asio::awaitable<IoResult> ReadExactly(ByteStream& stream, std::span<std::byte> buffer);

}  // namespace talvex::contracts
