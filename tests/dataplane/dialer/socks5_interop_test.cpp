// The SOCKS5 client handshake against a real server, Debian's microsocks, run on a loopback port by
// each test: with and without user name and password, a refused password, a refused target, and
// data moving both ways through the server to a local echo server afterwards.
#include "dataplane/dialer/socks5_client.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "dataplane/dialer/errors.hpp"
#include "support/echo_server.hpp"
#include "support/free_port.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/run_coro.hpp"
#include "support/tcp_test_stream.hpp"

namespace talvex::dataplane {
namespace {

using asio::experimental::awaitable_operators::operator&&;
using contracts::ByteStream;
using contracts::IoResult;
using contracts::Status;
using test::PeerProcess;

using talvex::test::kMicrosocks;
using talvex::test::StartMicrosocks;
constexpr std::size_t kPayloadSize = 256 * 1024;  // well beyond one socket buffer, both ways at once
constexpr std::size_t kWriteChunk = 16 * 1024;

// The handshake as the node dialer runs it: negotiate, write the CONNECT request, read the reply.
asio::awaitable<Status> Handshake(ByteStream& stream, std::string user, std::string password,
                                  std::uint16_t target_port) {
  Status negotiated = co_await socksNegotiate(stream, std::move(user), std::move(password));
  if (!negotiated) {
    co_return negotiated;
  }
  contracts::Result<std::vector<std::byte>> request = encodeSOCKS5Connect("127.0.0.1", target_port);
  if (!request) {
    co_return std::move(request).error();
  }
  IoResult sent = co_await stream.Write(*request);
  if (!sent.ok()) {
    co_return *sent.error;
  }
  co_return co_await readSOCKS5Reply(stream);
}

asio::awaitable<void> SendAll(ByteStream& stream, std::span<const std::byte> payload) {
  for (std::size_t at = 0; at < payload.size(); at += kWriteChunk) {
    IoResult sent = co_await stream.Write(payload.subspan(at, std::min(kWriteChunk, payload.size() - at)));
    if (!sent.ok()) {
      ADD_FAILURE() << "write through the SOCKS5 server failed: " << sent.error->message();
      co_return;
    }
  }
}

// microsocks ends both directions when one of them ends, so the echo is read by its length rather
// than to a half-close.
asio::awaitable<std::vector<std::byte>> ReadEcho(ByteStream& stream, std::size_t size) {
  std::vector<std::byte> received(size);
  IoResult got = co_await contracts::ReadExactly(stream, received);
  EXPECT_TRUE(got.ok()) << "echo ended after " << got.count << " byte(s): " << got.error->message();
  received.resize(got.count);
  co_return received;
}

std::vector<std::byte> Payload() {
  std::vector<std::byte> payload(kPayloadSize);
  std::uint32_t state = 0x2545F491;
  for (std::byte& b : payload) {
    state = state * 1664525u + 1013904223u;  // any fixed sequence that is not all alike
    b = static_cast<std::byte>(state >> 24);
  }
  return payload;
}

// What one client run saw: the handshake's outcome and, after a successful one, the echo.
struct Outcome {
  Status handshake;
  std::vector<std::byte> echoed;
};

Outcome RunClient(std::uint16_t socks_port, std::string user, std::string password, std::uint16_t target_port,
                  const std::vector<std::byte>& payload) {
  return test::RunCoro([&]() -> asio::awaitable<Outcome> {
    std::unique_ptr<test::TcpTestStream> stream = co_await test::TcpTestStream::ConnectLoopback(socks_port);
    Status handshake = co_await Handshake(*stream, user, password, target_port);
    if (!handshake) {
      stream->Close();
      co_return Outcome{std::move(handshake), {}};
    }
    // Both directions at once, as the relay runs them: the payload outgrows the socket buffers.
    std::vector<std::byte> echoed = co_await (SendAll(*stream, payload) && ReadEcho(*stream, payload.size()));
    stream->Close();
    co_return Outcome{Status{}, std::move(echoed)};
  });
}

struct InteropCase {
  const char* name;
  std::vector<std::string> server_auth;  // microsocks options that demand a user name and password
  std::string user;
  std::string password;
  std::string error;  // empty: the handshake succeeds and the payload comes back whole
  int code = 0;       // a code the error must carry, 0 for none
};

void PrintTo(const InteropCase& c, std::ostream* out) { *out << c.name; }

class Socks5Interop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(Socks5Interop, HandshakesAndRelaysBothWays) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  const InteropCase& c = GetParam();
  test::EchoServer echo;
  PeerProcess socks = StartMicrosocks(c.server_auth);
  const std::vector<std::byte> payload = Payload();

  Outcome outcome = RunClient(socks.port(), c.user, c.password, echo.port(), payload);

  if (!c.error.empty()) {
    ASSERT_FALSE(outcome.handshake.ok());
    EXPECT_EQ(outcome.handshake.error().message(), c.error);
    EXPECT_TRUE(c.code == 0 || outcome.handshake.error().has(c.code));
    return;
  }
  ASSERT_TRUE(outcome.handshake.ok()) << outcome.handshake.error().message() << "\nmicrosocks: " << socks.Output();
  EXPECT_EQ(outcome.echoed.size(), payload.size());
  EXPECT_TRUE(outcome.echoed == payload) << "the echoed bytes differ from those sent";
}

std::vector<std::string> PasswordServer() { return talvex::test::MicrosocksLogin("alice", "s3cret"); }

INSTANTIATE_TEST_SUITE_P(
    Microsocks, Socks5Interop,
    ::testing::Values(
        InteropCase{"NoAuthServerNoCredentials", {}, "", "", ""},
        InteropCase{"NoAuthServerIgnoresOfferedCredentials", {}, "alice", "s3cret", ""},
        InteropCase{"PasswordServerRightCredentials", PasswordServer(), "alice", "s3cret", ""},
        InteropCase{"PasswordServerWrongPassword", PasswordServer(), "alice", "wrong", "SOCKS5 认证失败",
                    kSocksAuthRejected},
        InteropCase{"PasswordServerNoCredentials", PasswordServer(), "", "", "SOCKS5 认证方式不支持"}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

TEST(Socks5Interop, ClosedTargetPortIsRefusedWithRep05) {
  TALVEX_REQUIRE_PEER(kMicrosocks);
  PeerProcess socks = StartMicrosocks({});
  const std::uint16_t closed_port = talvex::test::FreeLoopbackPort();  // nothing listens there

  Outcome outcome = RunClient(socks.port(), "", "", closed_port, {});

  ASSERT_FALSE(outcome.handshake.ok());
  EXPECT_EQ(outcome.handshake.error().message(), "节点拒绝连接(05)");
  EXPECT_TRUE(outcome.handshake.error().has(kSocksConnectRefused));
}

}  // namespace
}  // namespace talvex::dataplane
