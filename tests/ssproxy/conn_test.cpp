/*
 * Tests SSConn, which wraps a lower ByteStream. Going out, it sends a salt and then chunks, each a
 * sealed two-byte length and a sealed payload with their own tags; coming in, it decrypts such
 * chunks. Harness wraps a ScriptedStream the test keeps a pointer to, so writes can be inspected
 * and reads, failures and splits scripted, while RunCoro drives each awaitable to its end. Written
 * output is opened by hand with the kdf and nonce helpers, or fed to a second SSConn acting as the
 * node. Reads use fixed node replies and NodeWire. EncodeHostAddress is last, checked against
 * SOCKS5-form bytes and refusals.
 */
#include "ssproxy/conn.hpp"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex.hpp"
#include "node_wire.hpp"
#include "ssproxy/detail/aead.hpp"
#include "ssproxy/detail/kdf.hpp"
#include "ssproxy/detail/nonce.hpp"
#include "ssproxy/errors.hpp"
#include "support/run_coro.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::ssproxy {
namespace {

using contracts::ByteStream;
using contracts::IoResult;
using test::NodeWire;
using test::RunCoro;
using test::ScriptedStream;
using test::TextOf;

constexpr std::string_view kPassword = "talvex-kat";
// A sealed length is two bytes plus its 16-byte tag, 18 in all. A chunk of n payload bytes
// therefore takes 18 + n + 16 bytes on the wire.
constexpr std::size_t kSealedLength = 2 + 16;
constexpr std::size_t kTag = 16;

const char* const kMethodNames[] = {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                                    "xchacha20-ietf-poly1305"};

// Every name used here is one LookupMethod knows, so value() never has an error to meet.
MethodSpec method(std::string_view name) { return LookupMethod(name).value(); }

// "aes-128-gcm" -> "Aes128Gcm", for test names.
std::string methodTestName(std::string_view name) {
  // Upper-cases the first letter and each letter after a dash, and drops the dashes:
  // "chacha20-ietf-poly1305" becomes "Chacha20IetfPoly1305".
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::vector<std::byte> randomBytes(std::size_t n, unsigned seed) {
  // A seeded generator gives the same bytes for a seed on every run. Each draw is cut down to one
  // byte.
  std::mt19937 random(seed);
  std::vector<std::byte> out(n);
  for (std::byte& b : out) b = static_cast<std::byte>(random());
  return out;
}

// A stream over a scripted lower stream that the test keeps a pointer to.
struct Harness {
  explicit Harness(std::string_view method_name, std::string_view password = kPassword) {
    // NewConn takes ownership of the stream, so lower stays valid only while conn holds it.
    auto owned = std::make_unique<ScriptedStream>();
    lower = owned.get();
    conn = NewConn(std::move(owned), method(method_name), password);
  }
  ScriptedStream* lower;
  std::unique_ptr<SSConn> conn;
};

struct ReadAll {
  std::vector<std::byte> data;
  std::optional<contracts::Error> error;
  // calls counts every ReadSome, including the last, failing one.
  std::size_t calls = 0;
};

// Reads until the stream fails (the end of the script is the end of the stream).
asio::awaitable<ReadAll> readAll(ByteStream& stream, std::size_t buffer_size) {
  ReadAll out;
  std::vector<std::byte> buffer(buffer_size);
  // Bytes that come with a failing read are kept too, since an IoResult carries a count beside its
  // error.
  for (;;) {
    IoResult got = co_await stream.ReadSome(buffer);
    ++out.calls;
    out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
    if (!got.ok()) {
      out.error = std::move(got.error);
      co_return out;
    }
  }
}

// What a node reading `wire` (written by a client with `password`) gets.
ReadAll openAsNode(std::string_view method_name, const std::vector<std::byte>& wire, std::string_view password = kPassword) {
  Harness node(method_name, password);
  node.lower->Read(wire);
  // A 64 KiB buffer is large enough for any one chunk of at most 0xFFFF bytes.
  return RunCoro(readAll(*node.conn, 64 * 1024));
}

// ---- Writing ----

class SsConnWrite : public ::testing::TestWithParam<const char*> {};

// The first write sends the salt even with no data: SaltLen bytes and nothing else. A second empty
// write sends nothing, since the salt has already gone.
TEST_P(SsConnWrite, FirstEmptyWriteSendsTheSaltAloneAndLaterEmptyWritesNothing) {
  Harness client(GetParam());
  client.lower->AcceptWritesAfterScript();
  IoResult first = RunCoro(client.conn->Write({}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.count, 0u);
  ASSERT_EQ(client.lower->writes().size(), 1u);
  EXPECT_EQ(client.lower->writes()[0].size(), method(GetParam()).SaltLen);

  IoResult second = RunCoro(client.conn->Write({}));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.count, 0u);
  EXPECT_EQ(client.lower->writes().size(), 1u);
}

TEST_P(SsConnWrite, SaltsDifferBetweenStreams) {
  // Two streams with the same password must each pick their own salt, so their subkeys differ.
  Harness a(GetParam()), b(GetParam());
  a.lower->AcceptWritesAfterScript();
  b.lower->AcceptWritesAfterScript();
  ASSERT_TRUE(RunCoro(a.conn->Write({})).ok());
  ASSERT_TRUE(RunCoro(b.conn->Write({})).ok());
  EXPECT_NE(a.lower->written(), b.lower->written());
}

// Opens each chunk of a client's writes by hand: the salt alone, then chunks whose length is sealed
// under nonce 2k and whose payload under nonce 2k+1, up to eight whole chunks to a lower write.
TEST_P(SsConnWrite, WritesAreCutIntoChunksOfAtMost16383BytesEightToALowerWrite) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> chunksPerWrite;
  };
  // Chunks carry at most 16383 bytes: 40000 = 2 × 16383 + 7234, and 140000 = 8 × 16383 + 8936. In
  // the larger case the ninth chunk therefore spills into a second lower write.
  const Case cases[] = {
      {40000, {16383, 16383, 7234}, {3}},
      {16384, {16383, 1}, {2}},
      {140000, {16383, 16383, 16383, 16383, 16383, 16383, 16383, 16383, 8936}, {8, 1}},
  };
  const MethodSpec spec = method(GetParam());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Harness client(GetParam());
    client.lower->AcceptWritesAfterScript();
    const std::vector<std::byte> data = randomBytes(c.size, 1);
    IoResult wrote = RunCoro(client.conn->Write(data));
    ASSERT_TRUE(wrote.ok());
    EXPECT_EQ(wrote.count, c.size);

    const std::vector<std::vector<std::byte>>& writes = client.lower->writes();
    // One lower write for the salt, plus one per group of up to eight chunks.
    ASSERT_EQ(writes.size(), 1 + c.chunksPerWrite.size());
    ASSERT_EQ(writes[0].size(), spec.SaltLen);
    // Derives the session key as the node must: a master key from the password, then a subkey from
    // the salt in writes[0].
    auto master = detail::evpBytesToKey(kPassword, spec.KeyLen);
    auto aead = spec.NewAEAD(*detail::ssSubkey(*master, writes[0]));
    ASSERT_TRUE(aead.ok());
    // The nonce counts across the whole stream, not per lower write: chunk k seals its length
    // under 2k and its payload under 2k+1.
    std::uint64_t nonce = 0;
    std::size_t offset = 0;
    std::size_t chunk = 0;
    for (std::size_t w = 0; w < c.chunksPerWrite.size(); ++w) {
      std::vector<std::byte> write = writes[w + 1];
      std::size_t at = 0;
      for (std::size_t k = 0; k < c.chunksPerWrite[w]; ++k, ++chunk) {
        const std::size_t size = c.chunks[chunk];
        // Makes sure the whole sealed chunk lies inside this write before spans are taken over it.
        ASSERT_GE(write.size(), at + kSealedLength + size + kTag) << "chunk " << chunk;
        const std::span<std::byte> length(write.data() + at, 2);
        ASSERT_TRUE((*aead)->Open(detail::makeNonce(nonce++, spec.NonceSize).view(), length, length,
                                  std::span<const std::byte, 16>(write.data() + at + 2, 16)).ok());
        // The length is big-endian: the bytes 0x3F 0xFF read as 16383.
        EXPECT_EQ(std::to_integer<std::size_t>(length[0]) << 8 | std::to_integer<std::size_t>(length[1]), size);
        const std::span<std::byte> payload(write.data() + at + kSealedLength, size);
        ASSERT_TRUE((*aead)->Open(detail::makeNonce(nonce++, spec.NonceSize).view(), payload, payload,
                                  std::span<const std::byte, 16>(write.data() + at + kSealedLength + size, 16)).ok());
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), data.begin() + static_cast<std::ptrdiff_t>(offset)));
        offset += size;
        at += kSealedLength + size + kTag;
      }
      EXPECT_EQ(at, write.size()) << "write " << w << " ends where its last chunk ends";
    }
    EXPECT_EQ(chunk, c.chunks.size());
  }
}

TEST_P(SsConnWrite, WritesOfAnySizeReachTheNodeInOrder) {
  Harness client(GetParam());
  client.lower->AcceptWritesAfterScript();
  std::vector<std::byte> sent;
  std::mt19937 random(3);
  // The sizes bracket the 16383 limit and pass 64 KiB. Reading back through a second SSConn must
  // give the exact concatenation, then EOF once the script runs out.
  for (std::size_t size : {0, 1, 2, 100, 16382, 16383, 16384, 16385, 40000, 65536, 70001}) {
    const std::vector<std::byte> piece = randomBytes(size, static_cast<unsigned>(random()));
    IoResult wrote = RunCoro(client.conn->Write(piece));
    ASSERT_TRUE(wrote.ok());
    ASSERT_EQ(wrote.count, size);
    sent.insert(sent.end(), piece.begin(), piece.end());
  }
  ReadAll node = openAsNode(GetParam(), client.lower->written());
  EXPECT_EQ(node.data, sent);
  ASSERT_TRUE(node.error.has_value());
  EXPECT_EQ(node.error->code(), contracts::kStreamEndOfFile);
}

TEST_P(SsConnWrite, FailedSaltWriteSendsNothingAndTheNextWriteStartsOver) {
  Harness client(GetParam());
  // The reset is scripted for the very first lower write, the salt's.
  client.lower->FailWrite(test::ResetError()).AcceptWritesAfterScript();
  IoResult failed = RunCoro(client.conn->Write(test::BytesOf("lost")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->message(), "connection reset by peer");
  EXPECT_EQ(failed.count, 0u);
  EXPECT_TRUE(client.lower->written().empty());

  ASSERT_TRUE(RunCoro(client.conn->Write(test::BytesOf("kept"))).ok());
  // The retry sends a salt again along with its data, and the node reads only "kept", so nothing
  // from the failed write leaked out.
  EXPECT_EQ(TextOf(openAsNode(GetParam(), client.lower->written()).data), "kept");
}

// The two chunks of a 20,000-byte write go out in one lower write; it fails with whole chunks sent.
TEST_P(SsConnWrite, ChunkWriteThatSentNothingOfAChunkCanBeRetried) {
  struct Case {
    // chunksSent is how many whole chunks the script lets through before the failing write.
    // countReturned is the payload those chunks carried.
    std::size_t chunksSent;
    std::size_t countReturned;
  };
  for (const Case c : {Case{0, 0}, Case{1, 16383}}) {
    SCOPED_TRACE(c.chunksSent);
    const MethodSpec spec = method(GetParam());
    Harness client(GetParam());
    const contracts::Error timeout("i/o timeout", contracts::kStreamTimedOut);
    client.lower->ExpectAnyWrite(spec.SaltLen);
    // 18 + 16383 + 16 = 16417 bytes, exactly the first sealed chunk.
    if (c.chunksSent == 1) client.lower->ExpectAnyWrite(kSealedLength + 16383 + kTag);  // the first chunk
    client.lower->FailWrite(timeout).AcceptWritesAfterScript();  // nothing of the next chunk moves
    const std::vector<std::byte> data = randomBytes(20000, 4);
    IoResult first = RunCoro(client.conn->Write(data));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error->code(), contracts::kStreamTimedOut);
    EXPECT_EQ(first.count, c.countReturned);

    // Resending from first.count must yield a stream the node reads as the whole 20000 bytes, with
    // no chunk sent twice or skipped.
    IoResult rest = RunCoro(client.conn->Write(std::span(data).subspan(first.count)));
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(openAsNode(GetParam(), client.lower->written()).data, data);
  }
}

TEST_P(SsConnWrite, ChunkWriteThatSentPartOfAChunkBreaksTheDirection) {
  const MethodSpec spec = method(GetParam());
  Harness client(GetParam());
  // Ten bytes of the first chunk reach the lower stream before the reset. The direction is then
  // broken: the count stays 0, and later writes return the same error without writing anything.
  client.lower->ExpectAnyWrite(spec.SaltLen).ExpectAnyWrite(10).FailWrite(test::ResetError()).AcceptWritesAfterScript();
  IoResult first = RunCoro(client.conn->Write(test::BytesOf("hello")));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.count, 0u);
  const std::size_t written = client.lower->written().size();

  IoResult again = RunCoro(client.conn->Write(test::BytesOf("again")));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->message(), "connection reset by peer");
  EXPECT_EQ(client.lower->written().size(), written);
}

INSTANTIATE_TEST_SUITE_P(Methods, SsConnWrite, ::testing::ValuesIn(kMethodNames),
                         [](const auto& info) { return methodTestName(info.param); });

// ---- Reading ----

// What a node sends for password "talvex-kat" and the salt A0 A1 A2 ...: the chunks "hello", ""
// and "world!", sealed under nonces 0 to 5. Computed with Python's `cryptography` package
// (AESGCM, ChaCha20Poly1305; XChaCha20 through its HChaCha20 subkey).
struct NodeReply {
  const char* method;
  const char* hex;
};

// Each reply begins with SaltLen bytes of salt; the rest is the three sealed chunks described
// above.
const NodeReply kNodeReplies[] = {
    {"aes-128-gcm",
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf6fdf2012fb1a4be1370d4e0f6b8f340eb048c885bc94b14b28252f206e11e8fd1938456c6b112e8f9e"
     "0e3072740b4718d862c67e1a6f053a678a2e487cc633d06037493a438ccf9670051e42afa8611e5b70e864fecb77b4628ec248bd6580f35f"
     "5bc5c94e83ac5dbb89744a12a0d51e1d"},
    {"aes-192-gcm",
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b736fa5cf746f45fad5645d47e8ad727dafd1bbddf5c79357af097c27c1efad48a38"
     "e32e09040fda70d40524df2b1ea922cc7c61407b26f33c218cb9a4c2ea665c785d0b469a674d66a3a8073e75afe5b2bbbb0d08ec52eee08d"
     "75e6d75402de759452bdd9bf4cc33d4ef202f25cb75e3caa"},
    {"aes-256-gcm",
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf73e87f1986b3f5fa88d94d0d41a5a0a75d2115ffd2a2f17f3f"
     "cbee23d2e553ebd921bb6225095aafc4af7fb02500ff9f5949505cdd136dfa0f468b26abecbafb0dae6e6fd057b210c85fdf528246a85051"
     "71f764165a73bf170b05c3c7db6040fa3a844873fa11537aa11ca28b5517b647"},
    {"chacha20-ietf-poly1305",
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf5451bd1a55d60e65d209a3226623fe76d177849d1e6d2a05a9"
     "c247297bfa2877d05b07f3bc53c867c766ebe672f57340d4f839e8dc5134e9dca1c129b1e19f6408f7370e84f787b38b2c1c920ec8d6b70b"
     "ce538f52731cd0ffa8725922f810b3c12e1afd6602a98575b62aa3f12a55e64c"},
    {"xchacha20-ietf-poly1305",
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf3cfd26d00beae14af6785bdc275b8a36427aff39cba729080f"
     "88a469c7263f2a65bfa18dff104ee57a39483af896f2b7dd4335dfcafdb5b5428f6c4abcc03b88d380e81a3c8a415f69a0a043d5a20c7789"
     "edba3f9ffeb4a9e6dc131581a777c304c70b2a6350a010ae7929e6ac8db55d9e"},
};

struct ReadShape {
  const char* name;
  // Each lower read yields at most this many bytes.
  std::size_t split_every;  // 0: the whole reply in one lower read
  std::size_t buffer_size;  // the caller's buffer
};

class SsConnReadKnownReply : public ::testing::TestWithParam<std::tuple<NodeReply, ReadShape>> {};

// The empty middle chunk gives the caller nothing. For every split and buffer size, the bytes read
// are exactly "helloworld!", and the next read gets the lower stream's EOF.
TEST_P(SsConnReadKnownReply, YieldsThePlaintextWithoutTheEmptyChunkThenTheEnd) {
  const auto& [reply, shape] = GetParam();
  Harness client(reply.method);
  client.lower->Read(test::FromHex(reply.hex)).SplitReadsEvery(shape.split_every);
  ReadAll got = RunCoro(readAll(*client.conn, shape.buffer_size));
  EXPECT_EQ(TextOf(got.data), "helloworld!");
  ASSERT_TRUE(got.error.has_value());
  EXPECT_EQ(got.error->message(), "EOF");  // the lower stream's end, unchanged
  EXPECT_EQ(got.error->code(), contracts::kStreamEndOfFile);
}

// A wrong password gives a different subkey, so the first tag checked, the length's, fails. The
// error carries its own code, with the cipher's authentication failure as its cause.
TEST_P(SsConnReadKnownReply, WithTheWrongPasswordFailsOnTheLength) {
  const NodeReply& reply = std::get<0>(GetParam());
  Harness client(reply.method, "not-the-password");
  client.lower->Read(test::FromHex(reply.hex)).SplitReadsEvery(std::get<1>(GetParam()).split_every);
  std::vector<std::byte> buffer(64);
  IoResult got = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.error->message(), "SS 解密封包长度失败: cipher: message authentication failed");
  EXPECT_EQ(got.error->code(), kDecryptLengthFailed);
  ASSERT_NE(got.error->cause(), nullptr);
  EXPECT_EQ(got.error->cause()->code(), kAuthenticationFailed);
}

// 5 replies times 5 shapes. The one- and three-byte buffers make a chunk's plaintext come out over
// several reads, so decrypted bytes must be held between calls.
INSTANTIATE_TEST_SUITE_P(
    Methods, SsConnReadKnownReply,
    ::testing::Combine(::testing::ValuesIn(kNodeReplies),
                       ::testing::Values(ReadShape{"WholeReply", 0, 64 * 1024}, ReadShape{"ByteByByte", 1, 64 * 1024},
                                         ReadShape{"OddSplits", 7, 64 * 1024}, ReadShape{"OneByteBuffer", 0, 1},
                                         ReadShape{"ThreeByteBuffer", 5, 3})),
    [](const auto& info) {
      return methodTestName(std::get<0>(info.param).method) + std::get<1>(info.param).name;
    });

struct Tampering {
  const char* name;
  // The length and its tag take offsets 0 to 17. The payload "hello" takes 18 to 22, and its tag
  // starts at 23, so 18 + 4 is the last payload byte and 18 + 5 the first byte of the tag.
  std::size_t offset;  // after the 16-byte salt of aes-128-gcm
  const char* message;
  int code;
};

class SsConnReadTampered : public ::testing::TestWithParam<Tampering> {};

// One flipped bit anywhere in a chunk ends the stream with the chunk part's message, hands out no
// byte of that chunk, and leaves no plaintext in the caller's buffer.
TEST_P(SsConnReadTampered, EndsTheStreamWithItsErrorAndLeaksNothing) {
  const Tampering& c = GetParam();
  std::vector<std::byte> wire = test::FromHex(kNodeReplies[0].hex);
  // 16 skips aes-128-gcm's salt.
  wire[16 + c.offset] ^= std::byte{0x01};
  Harness client("aes-128-gcm");
  client.lower->Read(wire);
  // The buffer is pre-filled, so any plaintext written into it before the failure would show.
  std::vector<std::byte> buffer(64, std::byte{0x5A});
  IoResult got = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.error->message(), c.message);
  EXPECT_EQ(got.error->code(), c.code);
  // has() also looks through the cause chain for the authentication code.
  EXPECT_TRUE(got.error->has(kAuthenticationFailed));
  EXPECT_EQ(TextOf(buffer).find("hello"), std::string::npos);

  // The direction stays broken: the same error, and the lower stream is not read again.
  const std::size_t consumed = client.lower->bytes_read();
  IoResult again = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->message(), c.message);
  EXPECT_EQ(client.lower->bytes_read(), consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Chunk, SsConnReadTampered,
    ::testing::Values(
        Tampering{"LengthCiphertext", 0, "SS 解密封包长度失败: cipher: message authentication failed",
                  kDecryptLengthFailed},
        Tampering{"LengthTag", 2 + 15, "SS 解密封包长度失败: cipher: message authentication failed",
                  kDecryptLengthFailed},
        Tampering{"PayloadCiphertext", 18 + 4, "SS 解密载荷失败: cipher: message authentication failed",
                  kDecryptPayloadFailed},
        Tampering{"PayloadTag", 18 + 5, "SS 解密载荷失败: cipher: message authentication failed",
                  kDecryptPayloadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

class SsConnRead : public ::testing::TestWithParam<const char*> {
 protected:
  // The node's salt is A0, A1 and onward for SaltLen bytes. NodeWire appends the sealed chunks
  // after it.
  NodeWire wire() { return NodeWire(method(GetParam()), kPassword, test::Sequence(0xA0, method(GetParam()).SaltLen)); }
};

// An empty buffer returns 0 at once, before even the salt is read.
TEST_P(SsConnRead, EmptyBufferReturnsAtOnceWithoutReading) {
  Harness client(GetParam());
  client.lower->Read(wire().Chunk("data").bytes());
  IoResult got = RunCoro(client.conn->ReadSome({}));
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(client.lower->bytes_read(), 0u);
}

// The two empty chunks are consumed inside one ReadSome, which returns only once it has a byte to
// give.
TEST_P(SsConnRead, EmptyPayloadIsSkippedForTheNextChunksData) {
  Harness client(GetParam());
  client.lower->Read(wire().Chunk("").Chunk("").Chunk("x").bytes());
  std::vector<std::byte> buffer(16);
  IoResult got = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.count, 1u);
  EXPECT_EQ(buffer[0], std::byte{'x'});
}

// 0x4000 is one above the writer's 16383 limit, and 0xFFFF is the largest value two bytes can
// hold. The reader takes both, and with a 1000-byte buffer hands them out over many calls.
TEST_P(SsConnRead, LengthsAboveTheWritersLimitAreReadInFull) {
  const std::vector<std::byte> big = randomBytes(0x4000, 5);
  const std::vector<std::byte> biggest = randomBytes(0xFFFF, 6);
  for (std::size_t buffer_size : {std::size_t{1000}, std::size_t{0x10000}}) {
    Harness client(GetParam());
    client.lower->Read(wire().Chunk(big).Chunk(biggest).bytes());
    ReadAll got = RunCoro(readAll(*client.conn, buffer_size));
    std::vector<std::byte> want = big;
    want.insert(want.end(), biggest.begin(), biggest.end());
    EXPECT_EQ(got.data, want) << "buffer " << buffer_size;
    EXPECT_EQ(got.error->code(), contracts::kStreamEndOfFile);
  }
}

TEST_P(SsConnRead, ReadAfterALowerTimeoutInsideAChunkContinuesWhereItStopped) {
  const std::vector<std::byte> bytes = wire().Chunk("hello").bytes();
  // Nine bytes from the end lies inside the 16-byte tag, so the first read times out with a chunk
  // unfinished.
  const std::size_t cut = bytes.size() - 9;  // inside the payload's tag
  Harness client(GetParam());
  client.lower->Read({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)})
      .FailRead(contracts::Error("i/o timeout", contracts::kStreamTimedOut))
      .Read({bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()});
  std::vector<std::byte> buffer(16);
  IoResult first = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error->code(), contracts::kStreamTimedOut);
  EXPECT_EQ(first.count, 0u);
  // The second read resumes from the bytes already taken and yields "hello", so nothing read
  // before the timeout was lost.
  IoResult second = RunCoro(client.conn->ReadSome(buffer));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(TextOf(std::span(buffer).first(second.count)), "hello");
}

struct ShortReply {
  const char* name;
  std::size_t keep;                 // bytes of the reply the node sends before it stops
  std::optional<std::size_t> rest;  // or, cut after `keep` bytes of a chunk claiming this length
};

// A node that stops early: the lower stream's own error comes back unchanged and no byte of the
// unfinished chunk reaches the caller.
TEST_P(SsConnRead, ShortRepliesEndWithTheLowerStreamsErrorAndNoData) {
  const MethodSpec spec = method(GetParam());
  const std::vector<std::byte> full = wire().Chunk("hello").bytes();
  NodeWire claims_max = wire();
  // The chunk claims 0xFFFF bytes but only 100 follow. The reader must wait for the whole payload
  // rather than hand out what has arrived.
  claims_max.Length(0xFFFF).Payload(randomBytes(100, 7));
  const std::vector<std::vector<std::byte>> replies = {
      {},                                                                   // nothing at all
      {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(spec.SaltLen - 1)},   // part of the salt
      {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(spec.SaltLen)},       // the salt alone
      {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(spec.SaltLen + 10)},  // part of the length
      {full.begin(), full.end() - 1},                                       // all but the last tag byte
      {claims_max.bytes().begin(), claims_max.bytes().begin() + static_cast<std::ptrdiff_t>(spec.SaltLen + 18 + 100)},
  };
  for (std::size_t i = 0; i < replies.size(); ++i) {
    for (bool reset : {false, true}) {
      Harness client(GetParam());
      client.lower->Read(replies[i]);
      // The script either runs out, giving EOF, or ends with a reset. Either way, the read must
      // return that same error.
      if (reset) client.lower->FailRead(test::ResetError());
      // A 64 KiB buffer pre-filled, so any leaked "hello" would be found.
      std::vector<std::byte> buffer(64 * 1024, std::byte{0x5A});
      IoResult got = RunCoro(client.conn->ReadSome(buffer));
      ASSERT_FALSE(got.ok()) << "reply " << i;
      EXPECT_EQ(got.count, 0u) << "reply " << i;
      EXPECT_EQ(got.error->message(), reset ? "connection reset by peer" : "EOF") << "reply " << i;
      EXPECT_EQ(TextOf(buffer).find("hello"), std::string::npos);
    }
  }
}

// A node that sends nothing but empty chunks: reading goes on consuming them and hands out
// nothing, until the lower stream ends it (in the relay: the deadline).
class EmptyChunksForever final : public ByteStream {
 public:
  // Serves the salt, then appends one empty chunk each time the bytes so far are used up. After
  // chunks_before_timeout such chunks, it fails with a timeout.
  EmptyChunksForever(const MethodSpec& spec, std::size_t chunks_before_timeout)
      : wire_(spec, kPassword, test::Sequence(0xA0, spec.SaltLen)), left_(chunks_before_timeout) {}

  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override {
    // sent_ counts bytes handed out. Only once it reaches the wire's end is another chunk appended
    // or the timeout returned.
    if (sent_ == wire_.size()) {
      if (left_ == 0) co_return IoResult{0, contracts::Error("i/o timeout", contracts::kStreamTimedOut)};
      --left_;
      wire_.Chunk("");
    }
    const std::size_t n = std::min(buffer.size(), wire_.size() - sent_);
    std::copy_n(wire_.bytes().begin() + static_cast<std::ptrdiff_t>(sent_), n, buffer.begin());
    sent_ += n;
    co_return IoResult{n, std::nullopt};
  }
  // Writes are swallowed whole.
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override { co_return IoResult{data.size()}; }
  void ShutdownWrite() override {}
  void Close() override {}
  void SetDeadline(Deadline) override {}

 private:
  NodeWire wire_;
  std::size_t sent_ = 0;
  std::size_t left_;
};

TEST_P(SsConnRead, EndlessEmptyChunksYieldNothingUntilTheLowerStreamGivesUp) {
  const MethodSpec spec = method(GetParam());
  // 5000 empty chunks: the single ReadSome must consume them all and return the timeout with no
  // data.
  auto conn = NewConn(std::make_unique<EmptyChunksForever>(spec, 5000), spec, kPassword);
  std::vector<std::byte> buffer(1024);
  IoResult got = RunCoro(conn->ReadSome(buffer));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.error->code(), contracts::kStreamTimedOut);
}

// Deadline, shutdown and close all pass straight to the lower stream, and Unwrap returns that very
// object.
TEST_P(SsConnRead, CloseShutdownAndDeadlinePassToTheLowerStream) {
  Harness client(GetParam());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  client.conn->SetDeadline(deadline);
  EXPECT_EQ(client.lower->deadline(), deadline);
  // nullopt clears the lower stream's deadline.
  client.conn->SetDeadline(std::nullopt);
  EXPECT_FALSE(client.lower->deadline().has_value());
  client.conn->ShutdownWrite();
  EXPECT_TRUE(client.lower->write_shut());
  client.conn->Close();
  EXPECT_TRUE(client.lower->closed());
  EXPECT_EQ(&client.conn->Unwrap(), client.lower);
}

INSTANTIATE_TEST_SUITE_P(Methods, SsConnRead, ::testing::ValuesIn(kMethodNames),
                         [](const auto& info) { return methodTestName(info.param); });

// ---- Target address ----

struct AddressCase {
  const char* name;
  std::string host;
  int port;
  std::vector<std::byte> want;
};

class EncodeHostAddressEncodes : public ::testing::TestWithParam<AddressCase> {};

// In SOCKS5 form, a type byte (01 IPv4, 04 IPv6, 03 name) comes first, then the address, then the
// port big-endian, so 443 becomes 01 BB.
TEST_P(EncodeHostAddressEncodes, InSocks5Form) {
  const AddressCase& c = GetParam();
  contracts::Result<std::vector<std::byte>> got = EncodeHostAddress(c.host, c.port);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(test::Hex(*got), test::Hex(c.want));
}

std::string hostOfLength(std::size_t n) { return std::string(n, 'a'); }

// An IPv4-mapped IPv6 address is encoded as its four IPv4 bytes with type 01. A name keeps its
// case after a one-byte length, and 255 bytes is the longest that length can hold.
INSTANTIATE_TEST_SUITE_P(
    Targets, EncodeHostAddressEncodes,
    ::testing::Values(
        AddressCase{"IPv4", "10.0.0.1", 443,
                    test::Bytes({0x01, 10, 0, 0, 1, 0x01, 0xBB})},  // ATYP IPv4, 10.0.0.1, port 443
        AddressCase{"IPv4MappedIPv6", "::ffff:10.0.0.1", 443,
                    test::Bytes({0x01, 10, 0, 0, 1, 0x01, 0xBB})},  // the same four bytes, type 01
        AddressCase{"IPv6", "2001:db8::1", 80,
                    test::Concat({test::Bytes({0x04}),  // ATYP IPv6
                                  test::Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}),
                                  test::Bytes({0x00, 0x50})})},  // port 80
        AddressCase{"NameAsGiven", "Example.COM", 0,
                    test::Concat({test::Bytes({0x03, 11}), test::BytesOf("Example.COM"), test::Bytes({0, 0})})},
        AddressCase{"Name255Bytes", hostOfLength(255), 65535,
                    test::Concat({test::Bytes({0x03, 0xFF}), test::BytesOf(hostOfLength(255)),
                                  test::Bytes({0xFF, 0xFF})})}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressRefusal {
  const char* name;
  std::string host;
  int port;
  const char* message;
};

class EncodeHostAddressRefuses : public ::testing::TestWithParam<AddressRefusal> {};

TEST_P(EncodeHostAddressRefuses, WithItsMessage) {
  const AddressRefusal& c = GetParam();
  contracts::Result<std::vector<std::byte>> got = EncodeHostAddress(c.host, c.port);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), c.message);
}

// Refused: an empty host, ports outside 0 to 65535, and names over 255 bytes. Port 0 is accepted,
// as the NameAsGiven row shows.
INSTANTIATE_TEST_SUITE_P(Targets, EncodeHostAddressRefuses,
                         ::testing::Values(AddressRefusal{"EmptyHost", "", 80, "目标主机为空"},
                                           AddressRefusal{"PortAbove65535", "example.com", 65536, "目标端口无效: 65536"},
                                           AddressRefusal{"NegativePort", "example.com", -1, "目标端口无效: -1"},
                                           AddressRefusal{"Name256Bytes", hostOfLength(256), 80, "目标域名过长"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::ssproxy
