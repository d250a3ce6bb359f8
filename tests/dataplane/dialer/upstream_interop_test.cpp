// The node dialer against real nodes: Debian's microsocks (with and without a password) and
// shadowsocks-libev's ss-server (every supported method), each in front of a loopback echo server.
#include "dataplane/dialer/upstream.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/socket_base.hpp>
#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "support/echo_server.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"

namespace talvex::dataplane {
namespace {

using asio::experimental::awaitable_operators::operator&&;
using contracts::ByteStream;
using contracts::IoResult;
using contracts::Result;
using test::PeerProcess;

using talvex::test::kMicrosocks;
using talvex::test::kSsServer;
// 200 KiB written in 16 KiB chunks takes 13 writes, 12 full ones and a last one of 8 KiB, so each
// direction spans several chunks and more than one socket buffer.
constexpr std::size_t kRelayedPayloadSize = 200 * 1024;  // several chunks and socket buffers each way
constexpr std::size_t kRelayedWriteChunk = 16 * 1024;

// dial_error is set only when DialNode failed, and echoed then stays empty; after a successful
// dial it holds whatever readEcho received.
struct RoundTrip {
  std::optional<contracts::Error> dial_error;
  std::vector<std::byte> echoed;
};

// Stops at the first failed write and records a non-fatal failure, so the concurrent readEcho
// still finishes and reports how far the echo got.
asio::awaitable<void> sendAll(ByteStream& stream, const std::vector<std::byte>& payload) {
  for (std::size_t at = 0; at < payload.size(); at += kRelayedWriteChunk) {
    const std::size_t n = std::min(kRelayedWriteChunk, payload.size() - at);
    IoResult sent = co_await stream.Write(std::span(payload).subspan(at, n));
    if (!sent.ok()) {
      ADD_FAILURE() << "write through the node failed: " << sent.error->message();
      co_return;
    }
  }
}

// Both nodes end both directions when one ends, so the echo is read by its length.
asio::awaitable<void> readEcho(ByteStream& stream, std::vector<std::byte>& out) {
  // ReadExactly tries to fill all of out; got.count tells how many bytes arrived before an error
  // or end of stream.
  IoResult got = co_await contracts::ReadExactly(stream, out);
  if (!got.ok()) {
    ADD_FAILURE() << "echo ended after " << got.count << " byte(s): " << got.error->message();
  }
}

std::vector<std::byte> randomPayload() {
  // Seeded from random_device, so each run sends different bytes; the cast keeps only the low
  // eight bits of each 32-bit draw.
  std::mt19937 random(std::random_device{}());
  std::vector<std::byte> payload(kRelayedPayloadSize);
  std::generate(payload.begin(), payload.end(), [&] { return static_cast<std::byte>(random()); });
  return payload;
}

// Dials `node` towards the echo server, clears the handshake deadline as a long-lived caller does,
// and sends the payload while reading its echo.
RoundTrip roundTrip(const NodeConfig& node, std::uint16_t echo_port, const std::vector<std::byte>& payload) {
  // The lambda captures node, echo_port and payload by reference while RunCoro runs it to its
  // result.
  return test::RunCoro([&]() -> asio::awaitable<RoundTrip> {
    RoundTrip trip;
    Result<std::unique_ptr<ByteStream>> stream = co_await DialNode(node, "127.0.0.1", echo_port);
    if (!stream) {
      trip.dial_error = stream.error();
      co_return trip;
    }
    (*stream)->SetDeadline(std::nullopt);
    // Only a SOCKS5 dial hands back the TcpStream itself; a Shadowsocks stream is a wrapper, the
    // cast gives null and the keep-alive check is skipped.
    if (auto* tcp = dynamic_cast<contracts::TcpStream*>(stream->get())) {  // SOCKS5: the TCP stream itself
      asio::socket_base::keep_alive keep_alive;
      tcp->socket().get_option(keep_alive);
      EXPECT_TRUE(keep_alive.value()) << "the node connection keeps TCP keep-alive on";
    }
    // Sizing echoed to the payload makes readEcho wait for exactly as many bytes as were sent.
    trip.echoed.resize(payload.size());
    // Both coroutines run at once and the line waits for both; sending everything first would
    // stall, because the node cannot write its echo back while nobody reads it and the buffers
    // fill.
    co_await (sendAll(**stream, payload) && readEcho(**stream, trip.echoed));
    (*stream)->Close();
    co_return trip;
  });
}

struct SocksCase {
  const char* name;
  std::string user;
  std::string password;
};

class DialNodeThroughMicrosocks : public ::testing::TestWithParam<SocksCase> {
 protected:
  // The peer check runs in SetUp, before the body of each parameterized case.
  void SetUp() override {
    TALVEX_REQUIRE_PEER(kMicrosocks);
  }
};

TEST_P(DialNodeThroughMicrosocks, CarriesBytesBothWaysToTheTarget) {
  const SocksCase& c = GetParam();
  test::EchoServer echo;
  // An empty user name starts microsocks without login options; otherwise it demands exactly the
  // user name and password that the client offers.
  PeerProcess socks = talvex::test::StartMicrosocks(c.user.empty() ? std::vector<std::string>()
                                                                   : talvex::test::MicrosocksLogin(c.user, c.password));
  const std::vector<std::byte> payload = randomPayload();

  // The empty method and type select a SOCKS5 dial, unlike the Shadowsocks config further down,
  // which sets both.
  RoundTrip trip = roundTrip(NodeConfig{"1", "127.0.0.1", socks.port(), c.user, c.password, "", ""}, echo.port(),
                             payload);

  ASSERT_FALSE(trip.dial_error.has_value()) << trip.dial_error->message() << "\nmicrosocks: " << socks.Output();
  EXPECT_TRUE(trip.echoed == payload);
}

INSTANTIATE_TEST_SUITE_P(Auth, DialNodeThroughMicrosocks,
                         ::testing::Values(SocksCase{"WithoutCredentials", "", ""},
                                           SocksCase{"WithCredentials", "alice", "s3cret"}),
                         [](const ::testing::TestParamInfo<SocksCase>& info) { return std::string(info.param.name); });

// The node refuses the password, so the dial fails before any payload is sent; the message must
// match the one the SOCKS5 handshake test expects.
TEST(DialNodeThroughMicrosocksRefusal, AWrongPasswordFailsTheDial) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  test::EchoServer echo;
  PeerProcess socks = talvex::test::StartMicrosocks(talvex::test::MicrosocksLogin("alice", "s3cret"));
  RoundTrip trip =
      roundTrip(NodeConfig{"1", "127.0.0.1", socks.port(), "alice", "wrong", "", ""}, echo.port(), randomPayload());
  ASSERT_TRUE(trip.dial_error.has_value());
  EXPECT_EQ(trip.dial_error->message(), "SOCKS5 认证失败");
}

class DialNodeThroughSsServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_PEER(kSsServer);
  }
};

TEST_P(DialNodeThroughSsServer, CarriesBytesBothWaysToTheTarget) {
  const std::string method = GetParam();
  const std::string password = "interop-secret";
  test::EchoServer echo;
  PeerProcess server = talvex::test::StartSsServer(method, password);
  const std::vector<std::byte> payload = randomPayload();

  // No user name; the password is the Shadowsocks key and must match the one ss-server was started
  // with, and the method and type "shadowsocks" select the Shadowsocks dial.
  RoundTrip trip = roundTrip(NodeConfig{"2", "127.0.0.1", server.port(), "", password, method, "shadowsocks"},
                             echo.port(), payload);

  ASSERT_FALSE(trip.dial_error.has_value()) << trip.dial_error->message() << "\nss-server: " << server.Output();
  EXPECT_TRUE(trip.echoed == payload) << "ss-server: " << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Methods, DialNodeThroughSsServer,
                         ::testing::Values("aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                                           "xchacha20-ietf-poly1305"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Test names may only hold letters, digits and underscores, so for
                           // example "aes-128-gcm" becomes "aes_128_gcm".
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace talvex::dataplane
