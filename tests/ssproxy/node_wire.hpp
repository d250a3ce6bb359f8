// NodeWire: builds the bytes a Shadowsocks node sends, chunk by chunk, so tests can script normal,
// odd and hostile replies (lengths above the writer's limit, empty payloads, broken tags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "ssproxy/detail/aead.hpp"
#include "ssproxy/detail/kdf.hpp"
#include "ssproxy/detail/nonce.hpp"
#include "ssproxy/method.hpp"

namespace talvex::test {

class NodeWire {
 public:
  NodeWire(const ssproxy::MethodSpec& method, std::string_view password, std::vector<std::byte> salt)
      : method_(method), bytes_(salt) {
    auto master = ssproxy::detail::evpBytesToKey(password, method.KeyLen);
    auto subkey = ssproxy::detail::ssSubkey(*master, salt);
    auto aead = method.NewAEAD(*subkey);
    if (!aead.ok()) throw std::runtime_error(aead.error().message());
    aead_ = std::move(*aead);
  }

  // A whole chunk: the sealed length of `payload`, then the sealed payload.
  NodeWire& Chunk(std::span<const std::byte> payload) {
    Length(static_cast<std::uint16_t>(payload.size()));
    return Payload(payload);
  }
  NodeWire& Chunk(std::string_view text) { return Chunk(std::as_bytes(std::span(text.data(), text.size()))); }
  // Only a sealed length field (with its tag), claiming `length` payload bytes.
  NodeWire& Length(std::uint16_t length) {
    const std::byte plain[2] = {static_cast<std::byte>(length >> 8), static_cast<std::byte>(length)};
    return seal(plain);
  }
  // Only a sealed payload (with its tag).
  NodeWire& Payload(std::span<const std::byte> payload) { return seal(payload); }

  const std::vector<std::byte>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  NodeWire& seal(std::span<const std::byte> plain) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + plain.size() + ssproxy::detail::kTagSize);
    const std::span<std::byte> out(bytes_.data() + at, plain.size());
    const std::span<std::byte, ssproxy::detail::kTagSize> tag(bytes_.data() + at + plain.size(),
                                                              ssproxy::detail::kTagSize);
    if (!aead_->Seal(ssproxy::detail::makeNonce(nonce_++, method_.NonceSize).view(), plain, out, tag).ok()) {
      throw std::runtime_error("NodeWire: seal failed");
    }
    return *this;
  }

  ssproxy::MethodSpec method_;
  std::unique_ptr<ssproxy::detail::Aead> aead_;
  std::uint64_t nonce_ = 0;
  std::vector<std::byte> bytes_;
};

}  // namespace talvex::test
