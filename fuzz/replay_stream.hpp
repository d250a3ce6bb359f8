// ReplayStream: the peer's side of a fuzzed conversation, played back from the fuzzer's bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include <asio/awaitable.hpp>

#include "contracts/error.hpp"
#include "contracts/net/byte_stream.hpp"

namespace talvex::fuzz {

// Hands out `bytes` in reads of at most `cap` bytes (0: no cap), then the end of the stream; takes
// every write and drops it. `bytes` must outlive the stream.
class ReplayStream final : public contracts::ByteStream {
 public:
  ReplayStream(std::span<const std::byte> bytes, std::size_t cap) : bytes_(bytes), cap_(cap) {}

  // How many of the bytes the reader has taken; never more than it was given unless a read went past.
  std::size_t consumed() const noexcept { return offset_; }

  asio::awaitable<contracts::IoResult> ReadSome(std::span<std::byte> buffer) override {
    if (buffer.empty()) {
      co_return contracts::IoResult{};
    }
    std::size_t n = std::min(buffer.size(), bytes_.size() - offset_);
    if (cap_ != 0) {
      n = std::min(n, cap_);
    }
    if (n == 0) {
      co_return contracts::IoResult{0, contracts::Error("EOF", contracts::kStreamEndOfFile)};
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
    offset_ += n;
    co_return contracts::IoResult{n, std::nullopt};
  }
  asio::awaitable<contracts::IoResult> Write(std::span<const std::byte> data) override {
    co_return contracts::IoResult{data.size(), std::nullopt};
  }
  void ShutdownWrite() override {}
  void Close() override {}
  void SetDeadline(Deadline) override {}

 private:
  std::span<const std::byte> bytes_;
  std::size_t cap_;
  std::size_t offset_ = 0;
};

}  // namespace talvex::fuzz
