// Fuzzes the SOCKS5 client's reading of what a node answers. The input is the node's side of the
// conversation: the first byte steers the run, the rest are the node's bytes.
//   control bits 0-2: reads hand out at most 1..7 bytes each, 0 = as much as asked for
//   control bit 6:    offer a user name and password (else no authentication)
//   control bit 7:    run socksNegotiate before readSOCKS5Reply (else the reply alone)
// After the node's bytes the stream ends. Every outcome must be a value: an error that has a
// message, never a crash, a hang or a read past what the node sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "contracts/error.hpp"
#include "contracts/result.hpp"
#include "dataplane/dialer/socks5_client.hpp"
#include "replay_stream.hpp"

namespace {

using talvex::fuzz::ReplayStream;
using talvex::contracts::Status;

void requireMessage(const Status& status) {
  if (!status.ok() && status.error().message().empty()) {
    std::abort();
  }
}

asio::awaitable<void> converse(ReplayStream& stream, bool negotiate, bool offer_password) {
  if (negotiate) {
    Status negotiated = co_await talvex::dataplane::socksNegotiate(stream, offer_password ? "user" : "",
                                                                   offer_password ? "secret" : "");
    requireMessage(negotiated);
    if (!negotiated.ok()) {
      co_return;
    }
  }
  requireMessage(co_await talvex::dataplane::readSOCKS5Reply(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t control = data[0];
  std::span<const std::byte> reply(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  ReplayStream stream(reply, control & 0x07);

  asio::io_context io;
  // A coroutine that throws must crash the run, not vanish into a detached handler.
  asio::co_spawn(io, converse(stream, (control & 0x80) != 0, (control & 0x40) != 0), [](std::exception_ptr e) {
    if (e) {
      std::rethrow_exception(e);
    }
  });
  io.run();
  if (stream.consumed() > reply.size()) {
    std::abort();
  }
  return 0;
}
