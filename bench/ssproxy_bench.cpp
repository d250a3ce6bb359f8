// Shadowsocks stream throughput.
//   (a) per method, the stream's encode+decode through an in-memory pipe as a fraction of the bare
//       AEAD sealing and opening 16 KiB chunks (the ceiling): ss_stream_vs_raw_<method>;
//   (b) a 1 GiB upload through a real ss-server to a sink, TALVEX's client stream against
//       shadowsocks-libev's ss-tunnel in front of the same server: ss_vs_libev_<method> (ours/theirs).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/net/tcp_stream.hpp"
#include "ssproxy/conn.hpp"
#include "ssproxy/detail/aead.hpp"
#include "ssproxy/detail/nonce.hpp"
#include "ssproxy/method.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "support/sink_server.hpp"

namespace {

using namespace talvex;
using Clock = std::chrono::steady_clock;
using contracts::IoResult;

constexpr std::size_t kRawChunk = 16 * 1024;
// (a) alternates short runs of the two sides and keeps the best of each, so a busy machine slows
// both alike instead of skewing the ratio.
constexpr std::size_t kPipeBytes = 64ull * 1024 * 1024;
constexpr int kPipeRounds = 12;
constexpr std::uint64_t kUploadBytes = 1ull << 30;
constexpr int kUploadRounds = 4;

std::string benchName(std::string_view method) {
  std::string out(method);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- (a) the ceiling: seal and open 16 KiB chunks in place, nothing else ----

double rawThroughput(const ssproxy::MethodSpec& spec) {
  const std::vector<std::byte> key(spec.KeyLen, std::byte{7});
  std::unique_ptr<ssproxy::detail::Aead> sealer = spec.NewAEAD(key).value();
  std::unique_ptr<ssproxy::detail::Aead> opener = spec.NewAEAD(key).value();
  std::vector<std::byte> chunk(kRawChunk, std::byte{1});
  std::array<std::byte, 16> tag{};
  std::uint64_t nonce = 0;
  const auto start = Clock::now();
  for (std::size_t done = 0; done < kPipeBytes; done += kRawChunk, ++nonce) {
    const auto n = ssproxy::detail::makeNonce(nonce, spec.NonceSize);
    if (!sealer->Seal(n.view(), chunk, chunk, tag).ok() || !opener->Open(n.view(), chunk, chunk, tag).ok()) {
      std::fprintf(stderr, "raw AEAD failed\n");
      std::exit(1);
    }
  }
  return static_cast<double>(kPipeBytes) / seconds(Clock::now() - start);
}

// An in-memory pipe: the writer appends, the reader takes, as a socket pair copies once into and
// once out of the kernel, but without the system calls.
struct PipeBuffer {
  std::vector<std::byte> bytes;
  std::size_t taken = 0;
};

class PipeEnd final : public contracts::ByteStream {
 public:
  explicit PipeEnd(PipeBuffer& pipe) : pipe_(pipe) {}
  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override {
    const std::size_t n = std::min(buffer.size(), pipe_.bytes.size() - pipe_.taken);
    if (n == 0) co_return IoResult{0, contracts::Error("EOF", contracts::kStreamEndOfFile)};
    std::memcpy(buffer.data(), pipe_.bytes.data() + pipe_.taken, n);
    pipe_.taken += n;
    if (pipe_.taken == pipe_.bytes.size()) {
      pipe_.bytes.clear();  // keeps the capacity: no allocation after the first chunk
      pipe_.taken = 0;
    }
    co_return IoResult{n, std::nullopt};
  }
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override {
    pipe_.bytes.insert(pipe_.bytes.end(), data.begin(), data.end());
    co_return IoResult{data.size(), std::nullopt};
  }
  void ShutdownWrite() override {}
  void Close() override {}
  void SetDeadline(Deadline) override {}

 private:
  PipeBuffer& pipe_;
};

// Writes full-size chunks through one stream and reads each back through another before the next.
asio::awaitable<double> pipeThroughput(ssproxy::MethodSpec spec) {
  PipeBuffer pipe;
  pipe.bytes.reserve(64 * 1024);
  auto writer = ssproxy::NewConn(std::make_unique<PipeEnd>(pipe), spec, "bench");
  auto reader = ssproxy::NewConn(std::make_unique<PipeEnd>(pipe), spec, "bench");
  const std::vector<std::byte> data(ssproxy::SSConn::kMaxPayload, std::byte{1});
  std::vector<std::byte> back(ssproxy::SSConn::kMaxPayload);
  std::size_t done = 0;
  const auto start = Clock::now();
  while (done < kPipeBytes) {
    if (!(co_await writer->Write(data)).ok()) std::exit(1);
    for (std::size_t got = 0; got < data.size();) {
      IoResult read = co_await reader->ReadSome(std::span(back).subspan(got));
      if (!read.ok()) {
        std::fprintf(stderr, "pipe read failed: %s\n", read.error->message().c_str());
        std::exit(1);
      }
      got += read.count;
    }
    done += data.size();
  }
  co_return static_cast<double>(done) / seconds(Clock::now() - start);
}

// ---- (b) a real node ----

// Writes `total` bytes to `stream` in 64 KiB writes; returns the rate at which `sink` received them.
asio::awaitable<double> upload(contracts::ByteStream& stream, test::SinkServer& sink, std::uint64_t total) {
  std::vector<std::byte> block(64 * 1024, std::byte{0x33});
  const std::uint64_t before = sink.total_bytes();
  const auto start = Clock::now();
  for (std::uint64_t sent = 0; sent < total;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - sent));
    IoResult wrote = co_await stream.Write(std::span(block).first(n));
    if (!wrote.ok()) {
      std::fprintf(stderr, "upload failed: %s\n", wrote.error->message().c_str());
      co_return 0.0;
    }
    sent += n;
  }
  asio::steady_timer poll(co_await asio::this_coro::executor);
  while (sink.total_bytes() - before < total) {
    poll.expires_after(std::chrono::microseconds(200));
    co_await poll.async_wait(asio::use_awaitable);
  }
  co_return static_cast<double>(total) / seconds(Clock::now() - start);
}

asio::awaitable<double> oursThroughput(std::uint16_t server_port, std::string method, std::string password,
                                       test::SinkServer& sink) {
  auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, "127.0.0.1", server_port, std::nullopt);
  if (!tcp) co_return 0.0;
  auto conn = ssproxy::NewConn(std::move(*tcp), ssproxy::LookupMethod(method).value(), password);
  auto header = ssproxy::EncodeHostAddress("127.0.0.1", sink.port()).value();
  if (!(co_await conn->Write(header)).ok()) co_return 0.0;
  const double rate = co_await upload(*conn, sink, kUploadBytes);
  conn->Close();
  co_return rate;
}

asio::awaitable<double> theirsThroughput(std::uint16_t tunnel_port, test::SinkServer& sink) {
  auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, "127.0.0.1", tunnel_port, std::nullopt);
  if (!tcp) co_return 0.0;
  const double rate = co_await upload(**tcp, sink, kUploadBytes);
  (*tcp)->Close();
  co_return rate;
}

void compareWithLibev(const std::string& method, const std::string& name) {
  const std::string password = "bench-" + std::to_string(std::random_device{}());
  test::SinkServer sink;
  test::PeerProcess server = test::StartSsServer(method, password, 120);
  test::PeerProcess tunnel = test::StartSsTunnel(server.port(), sink.port(), method, password, 120);
  double ours = 0, theirs = 0;
  for (int round = 0; round < kUploadRounds; ++round) {  // alternate, keep the best of each
    ours = std::max(ours, test::RunCoro(oursThroughput(server.port(), method, password, sink), std::chrono::minutes(5)));
    theirs = std::max(theirs, test::RunCoro(theirsThroughput(tunnel.port(), sink), std::chrono::minutes(5)));
  }
  std::printf("BENCH ss_upload_ours_%s %.1f MB/s\n", name.c_str(), ours / 1e6);
  std::printf("BENCH ss_upload_libev_%s %.1f MB/s\n", name.c_str(), theirs / 1e6);
  std::printf("BENCH ss_vs_libev_%s %.3f\n", name.c_str(), theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main() {
  for (const char* method :
       {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "xchacha20-ietf-poly1305"}) {
    const ssproxy::MethodSpec spec = ssproxy::LookupMethod(method).value();
    double raw = 0, ours = 0;
    for (int round = 0; round < kPipeRounds; ++round) {
      raw = std::max(raw, rawThroughput(spec));
      ours = std::max(ours, test::RunCoro(pipeThroughput(spec), std::chrono::minutes(5)));
    }
    const std::string name = benchName(method);
    std::printf("BENCH ss_raw_aead_%s %.1f MB/s\n", name.c_str(), raw / 1e6);
    std::printf("BENCH ss_stream_%s %.1f MB/s\n", name.c_str(), ours / 1e6);
    std::printf("BENCH ss_stream_vs_raw_%s %.3f\n", name.c_str(), ours / raw);
    std::fflush(stdout);
  }
  if (!test::PeerProcess::Available(test::kSsServer) || !test::PeerProcess::Available(test::kSsTunnel)) {
    std::printf("# ss-server or ss-tunnel missing: skipping ss_vs_libev\n");
    return 0;
  }
  compareWithLibev("aes-128-gcm", "aes128gcm");
  compareWithLibev("chacha20-ietf-poly1305", "chacha20");
  return 0;
}
