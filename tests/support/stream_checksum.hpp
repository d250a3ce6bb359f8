// StreamChecksum: an order-sensitive 64-bit checksum of a byte stream that gives the same value
// however the stream was cut into pieces, so a sender and a receiver that see different read and
// write sizes can compare what went through. Fast enough (a word at a time) for gigabyte transfers.
// Not cryptographic: it catches lost, duplicated, reordered and corrupted bytes, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace talvex::test {

class StreamChecksum {
 public:
  void Update(std::span<const std::byte> data) {
    const std::byte* p = data.data();
    std::size_t n = data.size();
    total_ += n;
    // Complete the word left over from the previous piece first, so word boundaries depend only on
    // the position in the stream.
    while (n > 0 && pending_count_ != 0) {
      addPendingByte(*p++);
      --n;
    }
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      state_ = mix(state_, word);
    }
    while (n > 0) {
      addPendingByte(*p++);
      --n;
    }
  }

  // The checksum of every byte so far, the length included; Update may continue afterwards.
  std::uint64_t value() const {
    std::uint64_t h = state_;
    if (pending_count_ != 0) h = mix(h, pending_);
    return mix(h, total_);
  }

  std::uint64_t size() const { return total_; }

 private:
  static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }

  void addPendingByte(std::byte b) {
    pending_ |= static_cast<std::uint64_t>(b) << (8 * pending_count_);
    if (++pending_count_ == 8) {
      state_ = mix(state_, pending_);
      pending_ = 0;
      pending_count_ = 0;
    }
  }

  std::uint64_t state_ = 0xCBF29CE484222325ull;
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace talvex::test
