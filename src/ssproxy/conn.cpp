// The Shadowsocks AEAD stream: salts, chunk framing and the target address.
#include "ssproxy/conn.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "contracts/net/socks_address.hpp"
#include "platform/random.hpp"
#include "ssproxy/detail/aead.hpp"
#include "ssproxy/detail/gcrypt_support.hpp"
#include "ssproxy/detail/kdf.hpp"
#include "ssproxy/detail/nonce.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy {
namespace {

using contracts::Error;
using contracts::IoResult;
using contracts::Status;
using detail::kTagSize;

constexpr std::size_t kLengthSize = 2;
constexpr std::size_t kSealedLength = kLengthSize + kTagSize;
constexpr std::size_t kChunkOverhead = kSealedLength + kTagSize;
constexpr std::size_t kMaxSealedChunk = SSConn::kMaxPayload + kChunkOverhead;
// Chunks sealed into one write on the lower stream: a bulk write then costs the relay one system
// call per 128 KiB rather than one per 16 KiB chunk. Each chunk still goes out whole in one write.
constexpr std::size_t kChunksPerWrite = 8;
// The read-ahead buffer holds one full chunk and the next length; only longer lengths than the
// writer ever sends make it grow.
constexpr std::size_t kReadBuffer = kMaxSealedChunk + kSealedLength;

Error wrapped(std::string_view format, const Error& cause, int code) {
  return Error(contracts::Format(format, cause), cause, code);
}

contracts::Result<std::unique_ptr<detail::Aead>> directionCipher(const MethodSpec& method,
                                                                 std::span<const std::byte> master_key,
                                                                 std::span<const std::byte> salt) {
  contracts::Result<std::vector<std::byte>> subkey = detail::ssSubkey(master_key, salt);
  if (!subkey) return std::move(subkey).error();
  contracts::Result<std::unique_ptr<detail::Aead>> aead = method.NewAEAD(*subkey);
  detail::wipe(*subkey);
  return aead;
}

}  // namespace

SSConn::SSConn(std::unique_ptr<contracts::ByteStream> conn, const MethodSpec& method, std::string_view password)
    : conn_(std::move(conn)), method_(method) {
  contracts::Result<std::vector<std::byte>> key = detail::evpBytesToKey(password, method_.KeyLen);
  if (key) {
    masterKey_ = std::move(*key);
  } else {
    keyError_ = std::move(key).error();  // reported by the first read or write
  }
}

SSConn::~SSConn() { detail::wipe(masterKey_); }

std::unique_ptr<SSConn> NewConn(std::unique_ptr<contracts::ByteStream> conn, const MethodSpec& method,
                                std::string_view password) {
  return std::make_unique<SSConn>(std::move(conn), method, password);
}

void SSConn::ShutdownWrite() { conn_->ShutdownWrite(); }
void SSConn::Close() { conn_->Close(); }
void SSConn::SetDeadline(Deadline deadline) { conn_->SetDeadline(deadline); }

// ---- Write direction ----

asio::awaitable<IoResult> SSConn::Write(std::span<const std::byte> data) {
  if (writeFailure_) co_return IoResult{0, *writeFailure_};
  if (!saltSent_) {
    Status sent = co_await sendSalt();
    if (!sent) co_return IoResult{0, std::move(sent).error()};
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const std::span<const std::byte> batch =
        data.subspan(done, std::min(kChunksPerWrite * kMaxPayload, data.size() - done));
    const std::size_t chunks = (batch.size() + kMaxPayload - 1) / kMaxPayload;
    const std::size_t sealedSize = batch.size() + chunks * kChunkOverhead;
    // Grown only by writes that need it, so connections that write little keep one chunk's room.
    if (wBuf_.size() < sealedSize) wBuf_.resize(sealedSize);
    for (std::size_t at = 0; at < batch.size(); at += kMaxPayload) {
      const std::span<const std::byte> payload = batch.subspan(at, std::min(kMaxPayload, batch.size() - at));
      const std::span<std::byte> chunk = std::span(wBuf_).subspan(at + at / kMaxPayload * kChunkOverhead);
      if (Status sealed = sealChunk(payload, chunk); !sealed) {
        writeFailure_ = sealed.error();
        co_return IoResult{done, std::move(sealed).error()};
      }
    }
    IoResult wrote = co_await conn_->Write(std::span(wBuf_).first(sealedSize));
    if (!wrote.ok()) {
      // Every chunk but the last is full, so the whole chunks that went out are easy to count.
      const std::size_t sentChunks =
          wrote.count >= sealedSize ? chunks : wrote.count / (kMaxPayload + kChunkOverhead);
      const std::size_t sentPayload = std::min(batch.size(), sentChunks * kMaxPayload);
      const std::size_t sentBytes = sentPayload + sentChunks * kChunkOverhead;
      if (sentBytes == wrote.count) {
        wNonce_ -= 2 * (chunks - sentChunks);  // the peer still expects the nonces of the chunks not sent
      } else {
        writeFailure_ = wrote.error;  // the peer saw part of a chunk; nothing later can frame
      }
      co_return IoResult{done + sentPayload, std::move(wrote.error)};
    }
    done += batch.size();
  }
  co_return IoResult{done, std::nullopt};
}

// The salt goes out by itself. The cipher is built before it is sent, so a failure leaves nothing
// on the wire.
asio::awaitable<Status> SSConn::sendSalt() {
  if (keyError_) co_return *keyError_;
  wBuf_.resize(std::max(method_.SaltLen, kMaxSealedChunk));
  const std::span<std::byte> salt = std::span(wBuf_).first(method_.SaltLen);
  if (Status drawn = platform::RandomBytes(salt); !drawn) co_return drawn;
  contracts::Result<std::unique_ptr<detail::Aead>> aead = directionCipher(method_, masterKey_, salt);
  if (!aead) co_return std::move(aead).error();
  IoResult wrote = co_await conn_->Write(salt);
  if (!wrote.ok()) {
    if (wrote.count > 0) writeFailure_ = wrote.error;
    co_return std::move(*wrote.error);
  }
  wAEAD_ = std::move(*aead);
  wNonce_ = 0;
  saltSent_ = true;
  co_return Status{};
}

// Seals [length][tag][payload][tag] into the start of `chunk`, the payload straight from the
// caller's data.
Status SSConn::sealChunk(std::span<const std::byte> payload, std::span<std::byte> chunk) {
  chunk[0] = static_cast<std::byte>(payload.size() >> 8);
  chunk[1] = static_cast<std::byte>(payload.size());
  const std::span<std::byte> length = chunk.first(kLengthSize);
  Status sealed = wAEAD_->Seal(detail::makeNonce(wNonce_++, method_.NonceSize).view(), length, length,
                               chunk.subspan(kLengthSize).first<kTagSize>());
  if (!sealed) return sealed;
  const std::span<std::byte> body = chunk.subspan(kSealedLength, payload.size());
  return wAEAD_->Seal(detail::makeNonce(wNonce_++, method_.NonceSize).view(), payload, body,
                      chunk.subspan(kSealedLength + payload.size()).first<kTagSize>());
}

// ---- Read direction ----

// Hands out buffered plaintext first; otherwise opens chunks until one has a payload. A payload
// that fits `buffer` is decrypted straight into it; a larger one is decrypted in place and handed
// out from [rOff_, rEnd_) over this and later calls.
asio::awaitable<IoResult> SSConn::ReadSome(std::span<std::byte> buffer) {
  if (buffer.empty()) co_return IoResult{};
  if (rOff_ < rEnd_) co_return IoResult{copyBuffered(buffer), std::nullopt};
  if (readFailure_) co_return IoResult{0, *readFailure_};
  if (!saltRead_) {
    Status salted = co_await readSalt();
    if (!salted) co_return IoResult{0, std::move(salted).error()};
  }
  for (;;) {
    // Reads ask for at most the rest of the chunk in hand and the next length (a length read may
    // bring up to one full chunk), so they end on chunk boundaries and nothing large is ever moved.
    if (!pendingLength_) {
      if (buffered() < kSealedLength) {
        if (std::optional<Error> failed = co_await fill(kSealedLength, kMaxSealedChunk)) {
          co_return IoResult{0, std::move(*failed)};
        }
      }
      if (Status opened = openLength(); !opened) co_return IoResult{0, std::move(opened).error()};
    }
    const std::size_t sealed_payload = *pendingLength_ + kTagSize;
    if (buffered() < sealed_payload) {
      if (std::optional<Error> failed = co_await fill(sealed_payload, sealed_payload + kSealedLength)) {
        co_return IoResult{0, std::move(*failed)};
      }
    }
    contracts::Result<std::size_t> delivered = openPayload(buffer);
    if (!delivered) co_return IoResult{0, std::move(delivered).error()};
    if (*delivered > 0) co_return IoResult{*delivered, std::nullopt};
    if (rOff_ < rEnd_) co_return IoResult{copyBuffered(buffer), std::nullopt};
    // An empty payload carries nothing for the reader: on to the next chunk.
  }
}

std::size_t SSConn::copyBuffered(std::span<std::byte> buffer) {
  const std::size_t n = std::min(buffer.size(), rEnd_ - rOff_);
  std::memcpy(buffer.data(), rawBuf_.data() + rOff_, n);
  rOff_ += n;
  return n;
}

asio::awaitable<Status> SSConn::readSalt() {
  if (keyError_) co_return *keyError_;
  if (std::optional<Error> failed = co_await fill(method_.SaltLen, method_.SaltLen + kSealedLength)) {
    co_return std::move(*failed);
  }
  const std::span<const std::byte> salt = std::span(rawBuf_).subspan(rPos_, method_.SaltLen);
  contracts::Result<std::unique_ptr<detail::Aead>> aead = directionCipher(method_, masterKey_, salt);
  if (!aead) {
    readFailure_ = aead.error();
    co_return std::move(aead).error();
  }
  rPos_ += method_.SaltLen;
  rAEAD_ = std::move(*aead);
  rNonce_ = 0;
  saltRead_ = true;
  co_return Status{};
}

// Opens the buffered sealed length into pendingLength_. All 16 bits count: the reader takes
// lengths above the writer's 0x3FFF limit.
Status SSConn::openLength() {
  const std::span<std::byte> sealed = std::span(rawBuf_).subspan(rPos_, kLengthSize);
  const std::span<const std::byte, kTagSize> tag = std::span(rawBuf_).subspan(rPos_ + kLengthSize).first<kTagSize>();
  Status opened = rAEAD_->Open(detail::makeNonce(rNonce_, method_.NonceSize).view(), sealed, sealed, tag);
  if (!opened) {
    readFailure_ = wrapped(kDecryptLength, opened.error(), kDecryptLengthFailed);
    return *readFailure_;
  }
  ++rNonce_;
  pendingLength_ = static_cast<std::uint16_t>(std::to_integer<unsigned>(sealed[0]) << 8 |
                                              std::to_integer<unsigned>(sealed[1]));
  rPos_ += kSealedLength;
  return {};
}

// Opens the buffered payload of pendingLength_ bytes: straight into `buffer` when it fits (the
// count says how much), else in place as [rOff_, rEnd_) (count 0).
contracts::Result<std::size_t> SSConn::openPayload(std::span<std::byte> buffer) {
  const std::size_t size = *pendingLength_;
  const std::span<std::byte> sealed = std::span(rawBuf_).subspan(rPos_, size);
  const std::span<const std::byte, kTagSize> tag = std::span(rawBuf_).subspan(rPos_ + size).first<kTagSize>();
  const bool direct = buffer.size() >= size;
  const std::span<std::byte> out = direct ? buffer.first(size) : sealed;
  Status opened = rAEAD_->Open(detail::makeNonce(rNonce_, method_.NonceSize).view(), sealed, out, tag);
  if (!opened) {
    readFailure_ = wrapped(kDecryptPayload, opened.error(), kDecryptPayloadFailed);
    return *readFailure_;
  }
  ++rNonce_;
  pendingLength_.reset();
  if (!direct) {
    rOff_ = rPos_;
    rEnd_ = rPos_ + size;
  }
  rPos_ += size + kTagSize;
  return direct ? size : 0;
}

// Reads from the lower stream until [rPos_, rFill_) holds at least `count` bytes, asking for no
// more than `limit` (>= count) unparsed bytes in all. Bytes that arrived before an error stay
// buffered, so a retried read continues where this one stopped.
asio::awaitable<std::optional<Error>> SSConn::fill(std::size_t count, std::size_t limit) {
  while (buffered() < count) {
    makeRoom(limit);
    const std::span<std::byte> space = std::span(rawBuf_).subspan(rFill_, limit - buffered());
    IoResult got = co_await conn_->ReadSome(space);
    rFill_ += got.count;
    if (!got.ok()) co_return std::move(got.error);
    if (got.count == 0) co_return Error(std::string(contracts::kReadReturnedNoData));
  }
  co_return std::nullopt;
}

// Makes room behind rPos_ for `limit` unparsed bytes. Called only when no opened plaintext is
// waiting, so only [rPos_, rFill_) has to be kept, and that is short when reads end on chunk
// boundaries.
void SSConn::makeRoom(std::size_t limit) {
  if (rPos_ == rFill_) rPos_ = rFill_ = rOff_ = rEnd_ = 0;  // nothing to keep: start over for free
  if (rawBuf_.size() - rPos_ >= limit) return;
  if (rPos_ > 0) {
    std::memmove(rawBuf_.data(), rawBuf_.data() + rPos_, rFill_ - rPos_);
    rFill_ -= rPos_;
    rPos_ = 0;
    rOff_ = rEnd_ = 0;
  }
  // The first read allocates; only a length above the writer's limit needs more than that.
  if (rawBuf_.size() < limit) rawBuf_.resize(std::max(limit, kReadBuffer));
}

// ---- Target address ----

// The SOCKS5 address form is shared with the SOCKS5 CONNECT request. Only the empty host is refused
// here: the shared encoder leaves that test to its callers, and a Shadowsocks stream must name a
// target.
contracts::Result<std::vector<std::byte>> EncodeHostAddress(std::string_view host, int port) {
  if (host.empty()) return Error(std::string(kTargetHostEmpty));
  return contracts::EncodeSocksAddress(host, port);
}

}  // namespace talvex::ssproxy
