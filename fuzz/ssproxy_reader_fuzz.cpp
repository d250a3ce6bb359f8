// Fuzzes the Shadowsocks stream's reading of what a node sends (chacha20-ietf-poly1305, a fixed
// password). The input is the node's side: the first byte steers the run, the rest are its bytes.
//   control bits 0-2: lower reads hand out at most 1..7 bytes each, 0 = as much as asked for
//   control bits 3-4: the caller's buffer holds 1, 7, 1000 or 65536 bytes
//   control bit 7:    the rest is a script of chunks that the harness seals with the right key, so
//                     runs get past the tags: per chunk a 2-byte big-endian length, a flag byte
//                     (bit 0: break the length's tag, bit 1: break the payload's tag, bit 2: send
//                     the length alone) and up to `length` payload bytes. Else the rest goes raw.
// After the node's bytes the stream ends. Every run must end in an error with a message, never a
// crash, a hang or a read past what the node sent; and the plaintext handed out must be exactly a
// prefix of the payloads of the intact chunks before the first broken one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "contracts/net/byte_stream.hpp"
#include "ssproxy/conn.hpp"
#include "ssproxy/detail/aead.hpp"
#include "ssproxy/detail/kdf.hpp"
#include "ssproxy/detail/nonce.hpp"
#include "ssproxy/method.hpp"
#include "replay_stream.hpp"

namespace {

using talvex::contracts::ByteStream;
using talvex::contracts::IoResult;
using talvex::fuzz::ReplayStream;
namespace ss = talvex::ssproxy;

constexpr const char* kPassword = "fuzz-password";

const ss::MethodSpec& method() {
  static const ss::MethodSpec spec = ss::LookupMethod("chacha20-ietf-poly1305").value();
  return spec;
}

// What a node with the right key sends for the script, and the plaintext an honest reader may
// hand out. The wire is a row of sealed messages; a reader takes them as length, payload, length,
// payload, ... so it may only deliver the payloads of the pairs before the first message that is
// broken or does not fit its place (a length that is not two bytes, a payload of another size).
struct Scripted {
  std::vector<std::byte> wire;
  std::vector<std::byte> plaintext;
};

struct Message {
  std::span<const std::byte> plain;
  bool broken;
};

std::vector<Message> parseScript(std::span<const std::byte> script) {
  std::vector<Message> messages;
  while (script.size() >= 3) {
    const std::span<const std::byte> length_field = script.first(2);
    const std::size_t length = std::to_integer<std::size_t>(script[0]) << 8 | std::to_integer<std::size_t>(script[1]);
    const unsigned flags = std::to_integer<unsigned>(script[2]);
    script = script.subspan(3);
    messages.push_back({length_field, (flags & 0x01) != 0});
    if ((flags & 0x04) != 0) continue;  // the length alone
    const std::span<const std::byte> payload = script.first(std::min(length, script.size()));
    script = script.subspan(payload.size());
    messages.push_back({payload, (flags & 0x02) != 0});
  }
  return messages;
}

std::vector<std::byte> honestPlaintext(const std::vector<Message>& messages) {
  std::vector<std::byte> out;
  for (std::size_t i = 0; i + 1 < messages.size(); i += 2) {
    const Message& length = messages[i];
    const Message& payload = messages[i + 1];
    if (length.broken || payload.broken || length.plain.size() != 2) break;
    const std::size_t claimed =
        std::to_integer<std::size_t>(length.plain[0]) << 8 | std::to_integer<std::size_t>(length.plain[1]);
    if (payload.plain.size() != claimed) break;
    out.insert(out.end(), payload.plain.begin(), payload.plain.end());
  }
  return out;
}

Scripted sealScript(std::span<const std::byte> script) {
  Scripted out;
  out.wire.assign(method().SaltLen, std::byte{0x11});
  const std::vector<std::byte> master = ss::detail::evpBytesToKey(kPassword, method().KeyLen).value();
  const std::vector<std::byte> subkey = ss::detail::ssSubkey(master, out.wire).value();
  std::unique_ptr<ss::detail::Aead> aead = method().NewAEAD(subkey).value();
  const std::vector<Message> messages = parseScript(script);
  std::uint64_t nonce = 0;
  for (const Message& message : messages) {
    const std::size_t at = out.wire.size();
    out.wire.resize(at + message.plain.size() + ss::detail::kTagSize);
    const std::span<std::byte> sealed(out.wire.data() + at, message.plain.size());
    const std::span<std::byte, ss::detail::kTagSize> tag(out.wire.data() + at + message.plain.size(),
                                                         ss::detail::kTagSize);
    if (!aead->Seal(ss::detail::makeNonce(nonce++, method().NonceSize).view(), message.plain, sealed, tag).ok()) {
      std::abort();
    }
    if (message.broken) tag[0] ^= std::byte{0x01};
  }
  out.plaintext = honestPlaintext(messages);
  return out;
}

asio::awaitable<void> readToEnd(ByteStream& stream, std::size_t buffer_size, std::vector<std::byte>& delivered) {
  std::vector<std::byte> buffer(buffer_size);
  for (;;) {
    IoResult got = co_await stream.ReadSome(buffer);
    if (got.count > buffer.size()) std::abort();
    delivered.insert(delivered.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
    if (!got.ok()) {
      if (got.count != 0 || got.error->message().empty()) std::abort();
      co_return;
    }
    if (got.count == 0) std::abort();  // a non-empty buffer gets data or an error
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  static constexpr std::size_t kBufferSizes[] = {1, 7, 1000, 65536};

  std::optional<Scripted> scripted;
  if ((control & 0x80) != 0) scripted = sealScript(rest);
  const std::span<const std::byte> wire = scripted ? std::span<const std::byte>(scripted->wire) : rest;

  auto lower = std::make_unique<ReplayStream>(wire, control & 0x07);
  const ReplayStream& replay = *lower;  // owned by the conn, which lives to the end of the run
  std::unique_ptr<ss::SSConn> conn = ss::NewConn(std::move(lower), method(), kPassword);
  std::vector<std::byte> delivered;
  asio::io_context io;
  // A coroutine that throws must crash the run, not vanish into a detached handler.
  asio::co_spawn(io, readToEnd(*conn, kBufferSizes[(control >> 3) & 0x03], delivered), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  if (replay.consumed() > wire.size()) std::abort();
  if (scripted) {
    const std::vector<std::byte>& allowed = scripted->plaintext;
    if (delivered.size() > allowed.size() || !std::equal(delivered.begin(), delivered.end(), allowed.begin())) {
      std::abort();
    }
  }
  return 0;
}
