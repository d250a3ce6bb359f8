// The Shadowsocks stream against shadowsocks-libev's ss-server: what we seal it must open, and what
// it seals we must open, for every method.
#include "ssproxy/conn.hpp"

#include <random>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "contracts/net/tcp_stream.hpp"
#include "ssproxy/errors.hpp"
#include "support/echo_server.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "support/scripted_stream.hpp"
#include "support/sink_server.hpp"
#include "support/stream_checksum.hpp"

namespace talvex::ssproxy {
namespace {

using asio::experimental::awaitable_operators::operator&&;
using contracts::IoResult;
using test::PeerProcess;
using test::StreamChecksum;

using test::kSsServer;
// 33,554,432 bytes each way; with writes of at most 100,000 bytes that is at least 336 writes,
// enough to cross many chunk boundaries.
constexpr std::size_t kTransferBytes = 32 * 1024 * 1024;
// One deadline covers dialing, the header and the whole exchange; each RunCoro gets ten seconds
// more, so the stream's own deadline fires before the runner gives up.
constexpr auto kExchangeLimit = std::chrono::seconds(120);

// Twenty characters from 62 letters and digits; subtracting one from the size drops the
// terminating NUL, so it is never picked.
std::string randomPassword(std::mt19937& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  for (int i = 0; i < 20; ++i) out += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

// Dials ss-server, wraps the connection and sends the target header, all before `deadline`.
asio::awaitable<contracts::Result<std::unique_ptr<SSConn>>> openTunnel(std::uint16_t server_port, const std::string& method,
                                                                       const std::string& password,
                                                                       std::uint16_t target_port,
                                                                       std::chrono::steady_clock::time_point deadline) {
  // Each step takes the same deadline, so a server that never accepts or answers cannot stall the
  // test past it.
  auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, "127.0.0.1", server_port, deadline);
  if (!tcp) co_return std::move(tcp).error();
  // Assumes the method name is known to LookupMethod, as every name in the instantiation list
  // below is.
  std::unique_ptr<SSConn> conn = NewConn(std::move(*tcp), LookupMethod(method).value(), password);
  // Set before the header write so that write and every later read and write share the deadline.
  conn->SetDeadline(deadline);
  // The target address goes out as the first plaintext; ss-server reads it to decide where to
  // connect.
  auto header = EncodeHostAddress("127.0.0.1", target_port);
  IoResult sent = co_await conn->Write(*header);
  // On failure conn is dropped here, and the caller gets only the write error.
  if (!sent.ok()) co_return std::move(*sent.error);
  co_return std::move(conn);
}

// Shared by one writer and one reader: each fills only its own count and checksum, but both check
// and set error, so a failure on either side ends both loops.
struct Transfer {
  std::uint64_t sent_bytes = 0, sent_sum = 0, received_bytes = 0, received_sum = 0;
  std::optional<contracts::Error> error;
};

// Writes `total` bytes in random-sized blocks; the checksum covers exactly the bytes the stream
// accepted, so a short write still matches what the peer can receive.
asio::awaitable<void> sendRandom(contracts::ByteStream& stream, std::size_t total, unsigned seed, Transfer& out) {
  std::mt19937 random(seed);
  std::vector<std::byte> block(100'000);
  StreamChecksum sum;
  while (out.sent_bytes < total && !out.error) {
    // Block size runs from 1 to 100,000, capped by what is left: with 500 bytes left and a draw of
    // 80,000, n is 500.
    const std::size_t n = std::min<std::size_t>(1 + random() % block.size(), total - out.sent_bytes);
    // Only every fourth byte is refreshed; the others keep earlier values, so the data stays fully
    // determined by the seed.
    for (std::size_t i = 0; i < n; i += 4) block[i] = static_cast<std::byte>(random());
    IoResult wrote = co_await stream.Write(std::span(block).first(n));
    sum.Update(std::span(block).first(wrote.count));
    out.sent_bytes += wrote.count;
    if (!wrote.ok()) out.error = wrote.error;
  }
  out.sent_sum = sum.value();
}

// Reads with random sizes from 1 to 70,000 on its own seed, so read boundaries fall independently
// of the writer's blocks and the cipher's chunks.
asio::awaitable<void> receive(contracts::ByteStream& stream, std::size_t total, unsigned seed, Transfer& out) {
  std::mt19937 random(seed);
  std::vector<std::byte> buffer(70'000);
  StreamChecksum sum;
  while (out.received_bytes < total && !out.error) {
    const std::size_t size = 1 + random() % buffer.size();  // random-sized reads, too
    IoResult got = co_await stream.ReadSome(std::span(buffer).first(size));
    sum.Update(std::span(buffer).first(got.count));
    out.received_bytes += got.count;
    if (!got.ok()) out.error = got.error;
  }
  out.received_sum = sum.value();
}

// Parameterized by method name; random_ is seeded from random_device, so each run draws new
// passwords and seeds.
class SsServerInterop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Each test needs the ss-server peer, checked before the test body runs.
    TALVEX_REQUIRE_PEER(kSsServer);
  }
  std::mt19937 random_{std::random_device{}()};
};

TEST_P(SsServerInterop, CarriesThirtyTwoMebibytesEachWayThroughAnEchoServer) {
  const std::string method = GetParam();
  const std::string password = randomPassword(random_);
  test::EchoServer echo;
  PeerProcess server = test::StartSsServer(method, password);
  // The reader takes seed + 1, so its read sizes are drawn independently of the writer's block
  // sizes.
  const unsigned seed = random_();

  Transfer transfer = test::RunCoro(
      [&]() -> asio::awaitable<Transfer> {
        Transfer t;
        auto conn = co_await openTunnel(server.port(), method, password, echo.port(),
                                        std::chrono::steady_clock::now() + kExchangeLimit);
        if (!conn) {
          t.error = conn.error();
          co_return t;
        }
        // One writer and one reader at once, as the relay runs a stream.
        co_await (sendRandom(**conn, kTransferBytes, seed, t) && receive(**conn, kTransferBytes, seed + 1, t));
        (*conn)->Close();
        co_return t;
      },
      kExchangeLimit + std::chrono::seconds(10));

  ASSERT_FALSE(transfer.error.has_value()) << transfer.error->message() << "\nss-server said:\n" << server.Output();
  EXPECT_EQ(transfer.sent_bytes, kTransferBytes);
  EXPECT_EQ(transfer.received_bytes, kTransferBytes);
  // The echo server returns every byte unchanged, so equal counts and checksums prove both
  // directions carried the same data.
  EXPECT_EQ(transfer.received_sum, transfer.sent_sum);
}

TEST_P(SsServerInterop, DeliversAnUploadIntactToASinkBehindTheServer) {
  const std::string method = GetParam();
  const std::string password = randomPassword(random_);
  test::SinkServer sink;
  PeerProcess server = test::StartSsServer(method, password);

  Transfer transfer = test::RunCoro(
      [&]() -> asio::awaitable<Transfer> {
        Transfer t;
        auto conn = co_await openTunnel(server.port(), method, password, sink.port(),
                                        std::chrono::steady_clock::now() + kExchangeLimit);
        if (!conn) {
          t.error = conn.error();
          co_return t;
        }
        // A fixed seed is enough here, since only this one direction is checked.
        co_await sendRandom(**conn, kTransferBytes, 7, t);
        // The sink's count is the proof of delivery; closing tells ss-server to close its side.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        asio::steady_timer wait(co_await asio::this_coro::executor);
        // Polls every 5 ms and stops as soon as the sink has counted every sent byte, or after 30
        // seconds.
        while (sink.total_bytes() < t.sent_bytes && std::chrono::steady_clock::now() < give_up) {
          wait.expires_after(std::chrono::milliseconds(5));
          co_await wait.async_wait(asio::use_awaitable);
        }
        (*conn)->Close();
        co_return t;
      },
      kExchangeLimit + std::chrono::seconds(10));

  ASSERT_FALSE(transfer.error.has_value()) << transfer.error->message() << "\nss-server said:\n" << server.Output();
  // The sink's record of the whole connection is read only after Close, so it holds its final byte
  // count and checksum.
  std::optional<test::SinkServer::Received> received = sink.WaitForConnection(std::chrono::seconds(30));
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->bytes, kTransferBytes);
  EXPECT_EQ(received->checksum, transfer.sent_sum);
}

// The node cannot open our first chunk and never answers, so no reply exists that could fail to
// decrypt: the client must see the deadline (or the node closing), never data, and never a hang.
TEST_P(SsServerInterop, WrongPasswordEndsTheStreamWithoutData) {
  const std::string method = GetParam();
  test::EchoServer echo;
  PeerProcess server = test::StartSsServer(method, randomPassword(random_));
  const auto started = std::chrono::steady_clock::now();

  IoResult got = test::RunCoro(
      [&]() -> asio::awaitable<IoResult> {
        // The "not-" prefix makes the password differ from the server's; three seconds bound the
        // read below.
        auto conn = co_await openTunnel(server.port(), method, "not-" + randomPassword(random_), echo.port(),
                                        std::chrono::steady_clock::now() + std::chrono::seconds(3));
        if (!conn) co_return IoResult{0, conn.error()};
        std::vector<std::byte> data(1000, std::byte{0x42});
        // The write result is ignored: only the following read is checked.
        co_await (*conn)->Write(data);
        std::vector<std::byte> buffer(1024);
        IoResult read = co_await (*conn)->ReadSome(buffer);
        (*conn)->Close();
        co_return read;
      },
      std::chrono::seconds(20));

  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.count, 0u);
  // ss-server keeps a connection it cannot authenticate open and silent, so that probes learn
  // nothing: the deadline ends the read. A server that hangs up instead shows the end of stream.
  EXPECT_TRUE(got.error->code() == contracts::kStreamTimedOut || got.error->code() == contracts::kStreamEndOfFile)
      << got.error->message();
  // The three-second deadline plus setup must finish well inside ten seconds, which rules out a
  // hang.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// What ss-server seals for us, read with the wrong key, fails on the very first length: how a wrong
// password or method shows when a node does answer. The same bytes open with the right key.
TEST_P(SsServerInterop, ReplyReadWithAnotherPasswordFailsOnTheLength) {
  const std::string method = GetParam();
  const std::string password = randomPassword(random_);
  test::EchoServer echo;
  PeerProcess server = test::StartSsServer(method, password);

  // The raw reply: the server's salt and first chunk, taken from below the stream layer.
  std::vector<std::byte> reply = test::RunCoro([&]() -> asio::awaitable<std::vector<std::byte>> {
    std::vector<std::byte> raw;
    auto conn = co_await openTunnel(server.port(), method, password, echo.port(),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!conn) co_return raw;
    co_await (*conn)->Write(test::BytesOf("ping"));
    // Salt, then the sealed length (2 bytes plus a 16-byte tag = 18), then "ping" (4) plus its
    // 16-byte tag; for a SaltLen of 32, want is 70.
    const std::size_t want = LookupMethod(method)->SaltLen + 18 + 4 + 16;
    std::vector<std::byte> buffer(want);
    while (raw.size() < want) {
      // Unwrap reads from the connection below the cipher, so these are the sealed bytes as sent.
      IoResult got = co_await (*conn)->Unwrap().ReadSome(std::span(buffer).first(want - raw.size()));
      // Bytes from a failed read are kept before the loop stops, so the size check below shows how
      // far it got.
      raw.insert(raw.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
      if (!got.ok()) break;
    }
    (*conn)->Close();
    co_return raw;
  });
  ASSERT_EQ(reply.size(), LookupMethod(method)->SaltLen + 18 + 4 + 16) << server.Output();

  // Replays the captured reply through a fresh connection keyed with `key` over a scripted stream,
  // so both keys see identical bytes; when it opens, the plaintext must be "ping".
  auto read = [&](const std::string& key) {
    auto lower = std::make_unique<test::ScriptedStream>();
    lower->Read(reply);
    auto conn = NewConn(std::move(lower), LookupMethod(method).value(), key);
    std::vector<std::byte> buffer(64);
    IoResult got = test::RunCoro(conn->ReadSome(buffer));
    if (got.ok()) {
      EXPECT_EQ(test::TextOf(std::span(buffer).first(got.count)), "ping");
    }
    return got;
  };
  IoResult wrong = read("not-" + password);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.count, 0u);
  // The exact message and code tie the failure to decrypting the length, the first sealed field.
  EXPECT_EQ(wrong.error->message(), "SS 解密封包长度失败: cipher: message authentication failed");
  EXPECT_EQ(wrong.error->code(), kDecryptLengthFailed);
  // The same bytes open with the right password, so the earlier failure comes from the key alone.
  EXPECT_TRUE(read(password).ok());
}

// Test names may contain only letters, digits and underscores, so '-' becomes '_': "aes-128-gcm"
// is named "aes_128_gcm".
INSTANTIATE_TEST_SUITE_P(Methods, SsServerInterop,
                         ::testing::Values("aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                                           "xchacha20-ietf-poly1305"),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param; *p != '\0'; ++p) name += *p == '-' ? '_' : *p;
                           return name;
                         });

}  // namespace
}  // namespace talvex::ssproxy
