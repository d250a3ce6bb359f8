// Fuzzes the destination sniffer with arbitrary first flights of a client. The first two bytes are
// the connection's port; the rest are the peeked bytes. Every input must yield a value: a name of
// at most 255 bytes (from TLS) or a valid host and port, never a crash or a read past the input.
// Inputs that open like a TLS record or an HTTP request reach the two readers directly as well.
//
// The relay ends its peek early once firstFlightComplete holds, so each input is also delivered
// through the real peek, split into reads at pseudo-random points drawn from the input, and the
// sniff of what that peek kept must equal the sniff of the whole flight, which is what waiting out
// the full peek would have given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"
#include "dataplane/detail/http_host.hpp"
#include "dataplane/detail/tls_sni.hpp"
#include "dataplane/dialer/relay_pump.hpp"
#include "dataplane/sniff.hpp"

namespace {

using talvex::dataplane::SniffResult;

void requireSane(const SniffResult& result, int port) {
  if (result.Host.empty()) {
    if (result.Port != port) std::abort();
    return;
  }
  if (result.Port < 1 || result.Port > 65535) std::abort();
}

// A client that sends `flight` in reads of the given sizes, then ends its stream: the stand-in
// for a client that sends its first flight and then waits, with the peek's wait already over.
class ChunkedClient final : public talvex::contracts::ByteStream {
 public:
  ChunkedClient(std::span<const std::byte> flight, std::vector<std::size_t> reads)
      : flight_(flight), reads_(std::move(reads)) {}

  asio::awaitable<talvex::contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    if (at_ == flight_.size() || buffer.empty()) {
      co_return talvex::contracts::IoResult{0, talvex::contracts::Error("EOF", talvex::contracts::kStreamEndOfFile)};
    }
    std::size_t n = flight_.size() - at_;
    if (next_ < reads_.size()) n = std::min(n, reads_[next_++]);
    n = std::min(n, buffer.size());
    std::copy_n(flight_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    co_return talvex::contracts::IoResult{n, std::nullopt};
  }
  asio::awaitable<talvex::contracts::IoResult> Write(std::span<const std::byte> data) override {
    co_return talvex::contracts::IoResult{data.size(), std::nullopt};
  }
  void ShutdownWrite() override {}
  void Close() override {}
  void SetDeadline(Deadline) override {}

 private:
  std::span<const std::byte> flight_;
  std::vector<std::size_t> reads_;
  std::size_t at_ = 0;
  std::size_t next_ = 0;
};

// Read sizes of 1 to `largest` bytes covering `total`, drawn from `random`.
std::vector<std::size_t> splitPoints(std::size_t total, std::size_t largest, std::minstd_rand& random) {
  std::vector<std::size_t> reads;
  for (std::size_t covered = 0; covered < total;) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, largest)(random);
    reads.push_back(n);
    covered += n;
  }
  return reads;
}

std::vector<std::byte> peekThrough(asio::io_context& io, ChunkedClient& client) {
  std::vector<std::byte> peeked;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        peeked = co_await talvex::dataplane::peekFirstFlight(client, talvex::dataplane::kSniffPeekLimit,
                                                             talvex::dataplane::firstFlightComplete);
      },
      asio::detached);
  io.restart();
  io.run();
  return peeked;
}

// The early-ended peek over `flight`, split three ways: small reads as a slow link gives them,
// larger ones, and reads of any size up to the whole flight.
void requireSameAsWaitingForAll(std::span<const std::byte> flight, int port, std::uint32_t seed) {
  static asio::io_context io;
  const SniffResult whole = talvex::dataplane::sniffDomain(flight, port);
  std::minstd_rand random(seed);
  for (std::size_t largest : {std::size_t{16}, std::size_t{512}, std::max<std::size_t>(flight.size(), 1)}) {
    ChunkedClient client(flight, splitPoints(flight.size(), largest, random));
    const std::vector<std::byte> peeked = peekThrough(io, client);
    if (!std::equal(peeked.begin(), peeked.end(), flight.begin(), flight.begin() + peeked.size())) std::abort();
    if (talvex::dataplane::sniffDomain(peeked, port) != whole) std::abort();
  }
}

std::uint32_t seedOf(std::span<const std::byte> bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::byte b : bytes) hash = (hash ^ std::to_integer<std::uint32_t>(b)) * 16777619u;
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const int port = data[0] << 8 | data[1];
  const std::span<const std::byte> peeked(reinterpret_cast<const std::byte*>(data) + 2, size - 2);

  const SniffResult result = talvex::dataplane::sniffDomain(peeked, port);
  if (talvex::dataplane::isTLSHandshake(peeked)) {
    if (result.Host.size() > 255 || result.Port != port) std::abort();
  } else {
    requireSane(result, port);
  }

  // Past the sniff limit only the readers themselves are exercised.
  if (talvex::dataplane::detail::extractSNI(peeked).size() > 255) std::abort();
  requireSane(talvex::dataplane::detail::extractHTTPHost(peeked, port), port);

  requireSameAsWaitingForAll(peeked, port, seedOf(peeked));
  return 0;
}
