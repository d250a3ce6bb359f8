// How long the relay holds a client's first flight before the node sees it, with remote DNS on:
//   relay_first_flight_wait_ms  the median time from the client's first write to the node's first
//                               byte of it, over kConnections connections each for an HTTP GET and
//                               a TLS ClientHello through a local stub SOCKS5 node; the larger of
//                               the two medians.
// The relay runs over the fake driver; the node is a loopback stub that answers the handshake and
// stamps the arrival of the first relayed byte. Lines starting with "#" give each flight's figures.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "bench_stats.hpp"
#include "dataplane/runtime_harness.hpp"  // tests/dataplane: a Runtime over the fake driver
#include "support/stub_socks_node.hpp"

namespace {

using namespace talvex;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 50;
constexpr std::int32_t kPid = 4242;
// A documentation address nobody dials: the stub node only records what it is asked for, and a
// loopback target would be kept direct by the relay.
const std::vector<std::uint8_t> kAnnouncedIp = {198, 51, 100, 7};
constexpr std::uint16_t kAnnouncedPort = 443;
constexpr auto kArrivalLimit = std::chrono::seconds(3);

// When the node saw the first relayed byte of each connection, in arrival order.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> at;

  std::optional<Clock::time_point> wait(std::size_t index) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, kArrivalLimit, [&] { return at.size() > index; })) return std::nullopt;
    return at[index];
  }
};

std::string be16(std::size_t value) {
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// A TLS 1.3 ClientHello as a browser sends it in one record: a 32-byte session ID, 16 cipher
// suites, the null compression method, then server_name for `name`, supported_groups,
// supported_versions, a 32-byte x25519 key share and padding to 512 bytes of handshake.
std::string clientHello(const std::string& name) {
  auto extension = [](std::uint16_t type, const std::string& body) { return be16(type) + be16(body.size()) + body; };
  std::string extensions = extension(0x0000, be16(name.size() + 3) + '\0' + be16(name.size()) + name) +
                           extension(0x000A, be16(4) + be16(0x001D) + be16(0x0017)) +
                           extension(0x002B, std::string("\x04\x03\x04\x03\x03", 5)) +
                           extension(0x0033, be16(36) + be16(0x001D) + be16(32) + std::string(32, '\x42'));
  std::string body = std::string("\x03\x03", 2) + std::string(32, '\x5A') + '\x20' + std::string(32, '\x61') +
                     be16(32) + std::string(32, '\x13') + std::string("\x01\x00", 2);
  const std::size_t unpadded = 4 + body.size() + 2 + extensions.size();
  if (unpadded + 4 < 512) extensions += extension(0x0015, std::string(512 - unpadded - 4, '\0'));
  body += be16(extensions.size()) + extensions;
  const std::string handshake = '\x01' + std::string(1, '\0') + be16(body.size()) + body;
  return std::string("\x16\x03\x01", 3) + be16(handshake.size()) + handshake;
}

// Medians in milliseconds of kConnections first flights `flight` through `relay`; nothing when a
// flight never reached the node.
std::optional<double> firstFlightWait(dataplane::test::RuntimeHarness& relay, Arrivals& arrivals,
                                      const std::string& flight) {
  std::vector<double> waits;
  asio::io_context io;
  for (int i = 0; i < kConnections; ++i) {
    const std::size_t index = [&] {
      std::lock_guard lock(arrivals.mutex);
      return arrivals.at.size();
    }();
    tcp::socket client = relay.Connect(io, kPid, kAnnouncedIp, kAnnouncedPort);
    const Clock::time_point written = Clock::now();
    asio::write(client, asio::buffer(flight));
    const std::optional<Clock::time_point> arrived = arrivals.wait(index);
    if (!arrived) return std::nullopt;
    waits.push_back(std::chrono::duration<double, std::milli>(*arrived - written).count());
    asio::error_code ignored;
    client.set_option(asio::socket_base::linger(true, 0), ignored);  // no TIME_WAIT for the bound port
    client.close(ignored);
  }
  return bench::Median(waits);
}

}  // namespace

int main() {
  Arrivals arrivals;
  test::StubSocksNode node([&arrivals](tcp::socket& socket) -> asio::awaitable<void> {
    char first = 0;
    auto [error, n] = co_await socket.async_read_some(asio::buffer(&first, 1),
                                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (!error && n == 1) {
      std::lock_guard lock(arrivals.mutex);
      arrivals.at.push_back(Clock::now());
      arrivals.changed.notify_all();
    }
  });
  dataplane::test::RuntimeHarness relay;
  if (!relay.runtime.Start().ok()) {
    std::fprintf(stderr, "the relay did not start\n");
    return 1;
  }
  const std::vector<contracts::AssignmentSnapshot> assignments = {dataplane::test::Assign(kPid, "1")};
  const std::vector<contracts::NodeRecord> nodes = {test::MakeNode({.id = "1", .host = "127.0.0.1", .port = node.port()})};
  relay.runtime.UpdatePolicy(assignments, nodes, {}, true);

  const std::string get = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
  const std::optional<double> http = firstFlightWait(relay, arrivals, get);
  const std::optional<double> tls = firstFlightWait(relay, arrivals, clientHello("localhost"));
  if (!http || !tls) {
    std::fprintf(stderr, "a first flight never reached the node\n");
    return 1;
  }
  std::printf("# first flight to the node's first byte, median of %d connections: HTTP GET %.3f ms, TLS "
              "ClientHello %.3f ms\n",
              kConnections, *http, *tls);
  std::printf("BENCH relay_first_flight_wait_ms %.3f ms\n", std::max(*http, *tls));
  return 0;
}
