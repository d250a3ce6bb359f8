// Fuzzes the SOCKS5 client's reading of what a node answers. The input is the node's side of the
// conversation: the first byte steers the run, the rest are the node's bytes.
//   control bits 0-2: reads hand out at most 1..7 bytes each, 0 = as much as asked for
//   control bit 6:    offer a user name and password (else no authentication)
//   control bit 7:    run socksNegotiate before readSOCKS5Reply (else the reply alone)
// After the node's bytes the stream ends. Every outcome must be a value: an error that has a
// message, never a crash, a hang or a read past what the node sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "dataplane/dialer/socks5_client.hpp"

namespace {

using talvex::contracts::ByteStream;
using talvex::contracts::Error;
using talvex::contracts::IoResult;
using talvex::contracts::Status;

// Plays the node: hands out `reply` in reads of at most `cap` bytes (0: no cap), then the end of
// the stream; takes every write and drops it.
class ReplayStream final : public ByteStream {
 public:
  ReplayStream(std::span<const std::byte> reply, std::size_t cap) : reply_(reply), cap_(cap) {}

  std::size_t consumed() const noexcept { return offset_; }

  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override {
    if (buffer.empty()) {
      co_return IoResult{};
    }
    std::size_t n = std::min(buffer.size(), reply_.size() - offset_);
    if (cap_ != 0) {
      n = std::min(n, cap_);
    }
    if (n == 0) {
      co_return IoResult{0, Error("EOF", talvex::contracts::kStreamEndOfFile)};
    }
    std::copy_n(reply_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
    offset_ += n;
    co_return IoResult{n, std::nullopt};
  }
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override {
    co_return IoResult{data.size(), std::nullopt};
  }
  void ShutdownWrite() override {}
  void Close() override {}
  void SetDeadline(Deadline) override {}

 private:
  std::span<const std::byte> reply_;
  std::size_t cap_;
  std::size_t offset_ = 0;
};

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
