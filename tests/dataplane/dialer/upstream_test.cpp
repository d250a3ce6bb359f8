// The node dialer against a scripted node: every way a dial ends, with its exact text, what it
// closed and the deadline it leaves on the stream; and, over loopback TCP, a refused port and a
// node that accepts but never answers.
#include "dataplane/dialer/upstream.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "dataplane/dialer/errors.hpp"
#include "support/run_coro.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::dataplane {
namespace {

using contracts::ByteStream;
using contracts::Error;
using contracts::IoResult;
using contracts::Result;
using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::ScriptedStream;
using Clock = std::chrono::steady_clock;
using Stream = std::unique_ptr<ByteStream>;

// Hands the dialer a stream that forwards to a ScriptedStream the test keeps, so what the dialer
// closed or left on it stays visible after the dialer dropped its layers.
class BorrowedStream final : public ByteStream {
 public:
  // Keeps a reference only: the test's ScriptedStream outlives this wrapper, so the closed flag,
  // deadline and write log that the dialer leaves on it stay readable after the dialer drops the
  // wrapper.
  explicit BorrowedStream(ScriptedStream& inner) : inner_(inner) {}
  asio::awaitable<IoResult> ReadSome(std::span<std::byte> buffer) override { co_return co_await inner_.ReadSome(buffer); }
  asio::awaitable<IoResult> Write(std::span<const std::byte> data) override { co_return co_await inner_.Write(data); }
  void ShutdownWrite() override { inner_.ShutdownWrite(); }
  void Close() override { inner_.Close(); }
  void SetDeadline(Deadline deadline) override { inner_.SetDeadline(deadline); }

 private:
  ScriptedStream& inner_;
};

// With empty method and type the dialer takes the SOCKS5 path.
NodeConfig socksNode(std::string user = "", std::string password = "") {
  return NodeConfig{"1", "node.example", 1080, std::move(user), std::move(password), "", ""};
}

// The type "shadowsocks" selects the Shadowsocks path; the user name stays empty and the password
// is the key.
NodeConfig ssNode(std::string method, std::string password = "secret") {
  return NodeConfig{"2", "node.example", 8388, "", std::move(password), std::move(method), "shadowsocks"};
}

// SOCKS5 script pieces, field by field.
std::vector<std::byte> greetingNoAuth() { return Bytes({0x05, 0x01, 0x00}); }     // VER 5, 1 method: none
// Sent when the node config has credentials, as SocksWithCredentials expects, and still offers
// no-auth first.
std::vector<std::byte> greetingBoth() { return Bytes({0x05, 0x02, 0x00, 0x02}); }  // VER 5, 2: none, user/pass
std::vector<std::byte> choseNoAuth() { return Bytes({0x05, 0x00}); }
std::vector<std::byte> choseUserPass() { return Bytes({0x05, 0x02}); }
// The length bytes 0x05 and 0x06 match the five- and six-character user name and password.
std::vector<std::byte> authRequest() {  // sub-version 1, "alice", "s3cret"
  return Concat({Bytes({0x01, 0x05}), BytesOf("alice"), Bytes({0x06}), BytesOf("s3cret")});
}
// Address type 0x03 is a domain name with a one-byte length, 0x0B = 11 characters; port bytes 0x01
// 0xBB are 443 in big-endian.
std::vector<std::byte> connectExample() {  // VER 5, CONNECT, RSV, name "example.com", port 443
  return Concat({Bytes({0x05, 0x01, 0x00, 0x03, 0x0B}), BytesOf("example.com"), Bytes({0x01, 0xBB})});
}
// Ten bytes in all: four header bytes, four IPv4 address bytes and two port bytes; REP 0x00 means
// success, any other value is a refusal.
std::vector<std::byte> replyWith(std::uint8_t rep) {  // VER 5, REP, RSV, IPv4 0.0.0.0, port 0
  return Bytes({0x05, rep, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
}

struct DialCase {
  const char* name;
  NodeConfig node;
  std::string host;
  int port;
  std::function<void(ScriptedStream&)> script;
  std::string error;  // empty: the dial succeeds
  bool dials = true;  // the connector is called
};

void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }  // keeps the password out of logs

const std::string kLongName(256, 'a');

std::vector<DialCase> dialCases() {
  const std::string reset = "connection reset by peer";
  // Each script lists only the exchanges made before the dial ends. A too-long name fails after
  // the SOCKS5 method is chosen but before CONNECT is written, and for Shadowsocks before anything
  // is written. Cases with dials false fail before the connector runs.
  return {
      {"SocksWithoutCredentials", socksNode(), "example.com", 443,
       [](ScriptedStream& s) {
         // Order matters: each ExpectWrite must be met before the following Read is handed out.
         s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectExample()).Read(replyWith(0x00));
       },
       ""},
      {"SocksWithCredentials", socksNode("alice", "s3cret"), "example.com", 443,
       [](ScriptedStream& s) {
         s.ExpectWrite(greetingBoth()).Read(choseUserPass()).ExpectWrite(authRequest());
         // Auth reply: sub-version 1, status 0 for success; SocksPasswordRefused answers status 1
         // instead.
         s.Read(Bytes({0x01, 0x00})).ExpectWrite(connectExample()).Read(replyWith(0x00));  // auth: success
       },
       ""},
      {"SocksGreetingWriteFails", socksNode(), "example.com", 443,
       [](ScriptedStream& s) { s.FailWrite(test::ResetError()); }, "SOCKS5 协商发送失败: " + reset},
      {"SocksPasswordRefused", socksNode("alice", "s3cret"), "example.com", 443,
       [](ScriptedStream& s) {
         s.ExpectWrite(greetingBoth()).Read(choseUserPass()).ExpectWrite(authRequest()).Read(Bytes({0x01, 0x01}));
       },
       "SOCKS5 认证失败"},
      {"SocksConnectWriteFails", socksNode(), "example.com", 443,
       [](ScriptedStream& s) {
         // The greeting and method choice succeed, so the failure is attributed to the CONNECT
         // write, not to negotiation.
         s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).FailWrite(test::ResetError());
       },
       "SOCKS5 CONNECT 发送失败: " + reset},
      {"SocksConnectRefusedWithRep02", socksNode(), "example.com", 443,
       [](ScriptedStream& s) {
         s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectExample()).Read(replyWith(0x02));
       },
       "节点拒绝连接(02)"},
      {"SocksNodeClosesBeforeReply", socksNode(), "example.com", 443,
       [](ScriptedStream& s) {
         // The node closes after CONNECT, so the dialer sees end of stream where the reply should
         // be.
         s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectExample()).ReadEof();
       },
       "SOCKS5 CONNECT 无应答: EOF"},
      {"SocksNameTooLong", socksNode(), kLongName, 443,
       [](ScriptedStream& s) { s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()); }, "目标域名过长"},
      {"ShadowsocksSendsSaltThenAddressChunk", ssNode("aes-128-gcm"), "example.com", 443,
       [](ScriptedStream& s) {
         // 16-byte salt; then sealed length (2 + 16 tag) and sealed address (1 + 1 + 11 + 2, + 16 tag).
         s.ExpectAnyWrite(16).ExpectAnyWrite(2 + 16 + 15 + 16);
       },
       ""},
      {"ShadowsocksLegacyMethod", ssNode("aes-256-cfb"), "example.com", 443, [](ScriptedStream&) {},
       "加密方式 aes-256-cfb 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
      {"ShadowsocksUnknownMethod", ssNode("rot13"), "example.com", 443, [](ScriptedStream&) {},
       "无法识别的加密方式：rot13。"},
      {"ShadowsocksFirstWriteFails", ssNode("chacha20-ietf-poly1305"), "example.com", 443,
       [](ScriptedStream& s) { s.FailWrite(test::ResetError()); }, "SS 握手失败: " + reset},
      {"ShadowsocksNameTooLong", ssNode("aes-256-gcm"), kLongName, 443, [](ScriptedStream&) {}, "目标域名过长"},
      {"EmptyTargetHost", socksNode(), "", 443, [](ScriptedStream&) {}, "目标地址无效: :443", false},
      {"TargetPortZero", socksNode(), "example.com", 0, [](ScriptedStream&) {}, "目标地址无效: example.com:0", false},
      {"TargetPortAboveRange", ssNode("aes-128-gcm"), "example.com", 65536, [](ScriptedStream&) {},
       "目标地址无效: example.com:65536", false},
  };
}

class DialUpstreamOutcome : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialUpstreamOutcome, EndsAsScriptedAndClosesOnFailure) {
  const DialCase& c = GetParam();
  ScriptedStream node;
  // The script must be in place before the dial starts, since the dialer reads and writes through
  // it at once.
  c.script(node);
  bool dialled = false;
  // Ignores the config and deadline and only records that it was called, so cases with dials false
  // can prove the dialer rejected the target first.
  NodeConnector connect = [&](const NodeConfig&, ByteStream::Deadline) -> asio::awaitable<Result<Stream>> {
    dialled = true;
    co_return Stream(std::make_unique<BorrowedStream>(node));
  };

  Result<Stream> dialled_stream = test::RunCoro(dialUpstream(c.node, c.host, c.port, connect));

  EXPECT_EQ(dialled, c.dials);
  // Holds on failure too: every scripted write must have been made, so a script that lists a write
  // the dialer never reached fails here.
  EXPECT_TRUE(node.AllWritesDone());
  if (c.error.empty()) {
    ASSERT_TRUE(dialled_stream.ok()) << dialled_stream.error().message();
    EXPECT_FALSE(node.closed());
    // The dialer must have consumed the full reply, for example all ten reply bytes, leaving
    // nothing unread for the relay.
    EXPECT_TRUE(node.AllReadsDone());
    return;
  }
  ASSERT_FALSE(dialled_stream.ok());
  EXPECT_EQ(dialled_stream.error().message(), c.error);
  // When the connector was never called there is no connection, so closed must stay false.
  EXPECT_EQ(node.closed(), c.dials) << "a failed dial closes the connection it made";
}

INSTANTIATE_TEST_SUITE_P(Cases, DialUpstreamOutcome, ::testing::ValuesIn(dialCases()),
                         [](const ::testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST(DialUpstream, KeepsTheTransportErrorAsTheCause) {
  ScriptedStream node;
  node.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).FailWrite(test::ResetError());
  NodeConnector connect = [&](const NodeConfig&, ByteStream::Deadline) -> asio::awaitable<Result<Stream>> {
    co_return Stream(std::make_unique<BorrowedStream>(node));
  };
  Result<Stream> got = test::RunCoro(dialUpstream(socksNode(), "example.com", 443, connect));
  ASSERT_FALSE(got.ok());
  // The dialer's own message wraps the reset, and the reset remains reachable as the cause.
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_EQ(got.error().cause()->message(), "connection reset by peer");
}

TEST(DialUpstream, WrapsAConnectFailureAndKeepsItsCode) {
  NodeConnector connect = [](const NodeConfig&, ByteStream::Deadline) -> asio::awaitable<Result<Stream>> {
    // The connector's error carries kStreamTimedOut, which must survive the dialer's prefix.
    co_return Error("dial tcp node.example:1080: i/o timeout", contracts::kStreamTimedOut);
  };
  Result<Stream> got = test::RunCoro(dialUpstream(socksNode(), "example.com", 443, connect));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "连接节点失败: dial tcp node.example:1080: i/o timeout");
  EXPECT_TRUE(got.error().has(contracts::kStreamTimedOut));
}

TEST(DialUpstream, DialsTheNodeWithinTenSecondsAndLeavesTheHandshakeDeadlineOnTheStream) {
  ScriptedStream node;
  node.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectExample()).Read(replyWith(0x00));
  ByteStream::Deadline dial_deadline;
  // Checks that the connector gets the node's host and port, not the target's, and keeps the dial
  // deadline for the checks below.
  NodeConnector connect = [&](const NodeConfig& n, ByteStream::Deadline d) -> asio::awaitable<Result<Stream>> {
    EXPECT_EQ(n.Host, "node.example");
    EXPECT_EQ(n.Port, 1080);
    dial_deadline = d;
    co_return Stream(std::make_unique<BorrowedStream>(node));
  };
  const Clock::time_point before = Clock::now();
  Result<Stream> got = test::RunCoro(dialUpstream(socksNode(), "example.com", 443, connect));
  const Clock::time_point after = Clock::now();

  ASSERT_TRUE(got.ok()) << got.error().message();
  // Both the deadline given to the connector and the one left on the stream must fall between
  // before and after plus kNodeDialLimit, so both are one limit past the start of the dial.
  for (const ByteStream::Deadline& d : {dial_deadline, node.deadline()}) {
    ASSERT_TRUE(d.has_value());
    EXPECT_GE(*d, before + kNodeDialLimit);
    EXPECT_LE(*d, after + kNodeDialLimit);
  }
}

TEST(DialUpstream, ShadowsocksWritesTheSaltByItselfAndAwaitsNoAnswer) {
  ScriptedStream node;
  // aes-256-gcm uses a 32-byte salt; the address chunk is the sealed length (2 + 16 tag) plus the
  // sealed address (type 1 + 4 IPv4 bytes + 2 port bytes = 7, + 16 tag), 41 bytes.
  node.ExpectAnyWrite(32).ExpectAnyWrite(2 + 16 + 7 + 16);  // 32-byte salt; IPv4 address 01 + 4 + 2
  NodeConnector connect = [&](const NodeConfig&, ByteStream::Deadline) -> asio::awaitable<Result<Stream>> {
    co_return Stream(std::make_unique<BorrowedStream>(node));
  };
  Result<Stream> got = test::RunCoro(dialUpstream(ssNode("aes-256-gcm"), "93.184.216.34", 80, connect));
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Exactly two writes, the first being the salt on its own.
  ASSERT_EQ(node.writes().size(), 2u);
  EXPECT_EQ(node.writes()[0].size(), 32u);
  // Nothing is read: the Shadowsocks dial returns without waiting for any answer from the node.
  EXPECT_EQ(node.bytes_read(), 0u);
  EXPECT_TRUE(node.deadline().has_value()) << "the deadline passes down through the Shadowsocks layer";
}

// Over loopback TCP, with the dialer's own TCP connector.

TEST(DialNode, ReportsARefusedNodePort) {
  std::uint16_t port = 0;
  {
    asio::io_context io;
    // Port 0 lets the system pick a free loopback port; the acceptor closes at the end of the
    // block, so a connect there is refused.
    asio::ip::tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    port = probe.local_endpoint().port();
  }  // closed again: nothing listens there now
  NodeConfig node{"1", "127.0.0.1", port, "", "", "", ""};
  // DialNode uses the dialer's own TCP connector instead of an injected one.
  Result<Stream> got = test::RunCoro(DialNode(node, "example.com", 443));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "连接节点失败: dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

TEST(DialNode, RefusesANodePortBeyondSixteenBitsWithoutDialling) {
  // 70000 does not fit in 16 bits, so the dial is refused before any connect; the IPv6 host
  // appears in brackets in the message.
  NodeConfig node{"1", "::1", 70000, "", "", "", ""};
  Result<Stream> got = test::RunCoro(DialNode(node, "example.com", 443));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "连接节点失败: dial tcp [::1]:70000: invalid port");
}

TEST(DialUpstream, GivesUpOnANodeThatAcceptsAndNeverAnswers) {
  // Passed as the last argument to dialUpstream in place of the default dial limit, so the test
  // finishes quickly.
  constexpr auto kLimit = std::chrono::milliseconds(300);
  const Clock::time_point started = Clock::now();
  Result<Stream> got = test::RunCoro([&]() -> asio::awaitable<Result<Stream>> {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor silent(executor, {asio::ip::address_v4::loopback(), 0});
    // The accepted socket is never served, so the greeting is written but the method reply never
    // arrives.
    asio::ip::tcp::socket held(executor);  // accepted, never read from or written to
    // The empty handler only completes the accept; the connection is already established by the
    // TCP handshake.
    silent.async_accept(held, [](const asio::error_code&) {});
    const std::uint16_t port = silent.local_endpoint().port();
    // Passes the deadline d on to DialTcp, so the 300 ms limit applies to the stream the handshake
    // reads from.
    NodeConnector connect = [](const NodeConfig& n, ByteStream::Deadline d) -> asio::awaitable<Result<Stream>> {
      auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, n.Host,
                                             static_cast<std::uint16_t>(n.Port), d);
      if (!tcp) co_return std::move(tcp).error();
      co_return Stream(std::move(*tcp));
    };
    NodeConfig node{"1", "127.0.0.1", port, "", "", "", ""};
    co_return co_await dialUpstream(node, "example.com", 443, connect, kLimit);
  });
  const Clock::duration took = Clock::now() - started;

  ASSERT_FALSE(got.ok());
  // The timeout happens while waiting for the method choice, the first read of the handshake.
  EXPECT_EQ(got.error().message(), "SOCKS5 协商无应答: i/o timeout");
  EXPECT_TRUE(got.error().has(contracts::kStreamTimedOut));
  // The dial must last at least the limit but end well within two seconds beyond it, showing the
  // deadline ended it and not something slower.
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + std::chrono::seconds(2));
}

}  // namespace
}  // namespace talvex::dataplane
