// Fuzzes HttpGet's reading of a server's answer: the head (at most 16 KiB), the chunk-size lines
// (at most 1 KiB) and the body under the caller's cap. The first byte steers the run, the rest are
// the server's bytes, after which the stream ends.
//   control bits 0-2: reads hand out at most 1..7 bytes each, 0 = as much as asked for
//   control bits 3-4: the body cap: 0, 16, 4096 or 1 MiB
// Every outcome must be a value: a head, a body no longer than the cap, or an error with a
// message; never a crash, a hang, a read past what the server sent or memory beyond the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "contracts/error.hpp"
#include "contracts/result.hpp"
#include "platform/tls/detail/http_reader.hpp"
#include "replay_stream.hpp"

namespace {

using talvex::contracts::Error;
using talvex::fuzz::ReplayStream;

void requireMessage(const Error& error) {
  if (error.message().empty()) {
    std::abort();
  }
}

asio::awaitable<void> readAnswer(ReplayStream& stream, std::size_t limit) {
  talvex::platform::detail::HttpReader reader(stream);
  talvex::contracts::Result<talvex::platform::detail::HttpHead> head = co_await reader.ReadHead();
  if (!head) {
    requireMessage(head.error());
    co_return;
  }
  if (head->status < 100 || head->status > 999) {
    std::abort();
  }
  talvex::contracts::Result<std::string> body = co_await reader.ReadBody(*head, limit);
  if (!body) {
    requireMessage(body.error());
  } else if (body->size() > limit) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t control = data[0];
  constexpr std::size_t kLimits[] = {0, 16, 4096, 1 << 20};
  std::span<const std::byte> answer(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  ReplayStream stream(answer, control & 0x07);

  asio::io_context io;
  // A coroutine that throws must crash the run, not vanish into a detached handler.
  asio::co_spawn(io, readAnswer(stream, kLimits[(control >> 3) & 0x03]), [](std::exception_ptr e) {
    if (e) {
      std::rethrow_exception(e);
    }
  });
  io.run();
  if (stream.consumed() > answer.size()) {
    std::abort();
  }
  return 0;
}
