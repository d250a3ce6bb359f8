// The SOCKS5 client handshake against a scripted node: greeting and authentication, the CONNECT
// request bytes, and the CONNECT reply, each with its failures and with reads split at every byte.
#include "dataplane/dialer/socks5_client.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/net/byte_stream.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "dataplane/dialer/errors.hpp"
#include "support/run_coro.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::dataplane {
namespace {

using Blocks = std::vector<std::vector<std::byte>>;
using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::RunCoro;
using test::ScriptedStream;

// Every scripted exchange runs whole and with the node's answers arriving one byte at a time.
constexpr std::size_t kReadSplits[] = {0, 1};

// The greeting sent when both user name and password are empty: a single method, no
// authentication.
std::vector<std::byte> GreetingNoAuth() {
  return Bytes({0x05,     // VER 5
                0x01,     // NMETHODS 1
                0x00});   // 00 no authentication
}

// The greeting sent when either the user name or the password is set, as the UserNameAlone and
// PasswordAlone cases show. It offers no-auth first, then user name and password.
std::vector<std::byte> GreetingWithPassword() {
  return Bytes({0x05,          // VER 5
                0x02,          // NMETHODS 2
                0x00, 0x02});  // 00 no authentication, 02 user name and password
}

// Reduces a status to its error message, or to the empty string on success, so each case compares
// one string and empty means success.
std::string MessageOf(const contracts::Status& status) {
  return status.ok() ? std::string() : status.error().message();
}

// --- socksNegotiate: the exchanges ---------------------------------------------------------------

struct NegotiateCase {
  // Shown as the test's name through PrintTo and through the name generator of the instantiation
  // below.
  const char* name;
  std::string user;
  std::string password;
  Blocks writes;      // what the client must send, in order
  Blocks reads;       // what the node answers, in order
  std::string error;  // empty: success
};

// Without this overload gtest would print the struct's raw bytes in failure output; with it, a
// failing case is identified by name.
void PrintTo(const NegotiateCase& c, std::ostream* out) { *out << c.name; }

class SocksNegotiateExchange : public ::testing::TestWithParam<NegotiateCase> {};

// Each case runs twice: once with the node's answers as scripted blocks, once one byte at a time.
// The client must keep reading short reads until a whole reply has arrived, rather than expecting
// each reply in one read.
TEST_P(SocksNegotiateExchange, SendsAndChecksEachStep) {
  const NegotiateCase& c = GetParam();
  for (std::size_t split : kReadSplits) {
    SCOPED_TRACE(::testing::Message() << "reads split every " << split << " byte(s)");
    ScriptedStream stream;
    stream.SplitReadsEvery(split);
    for (const std::vector<std::byte>& block : c.writes) {
      stream.ExpectWrite(block);
    }
    for (const std::vector<std::byte>& block : c.reads) {
      stream.Read(block);
    }

    // The user and password go in as given, and an empty string counts as not set.
    contracts::Status status = RunCoro(socksNegotiate(stream, c.user, c.password));

    EXPECT_EQ(MessageOf(status), c.error);
    // Both checks catch a client that stops early: an expected write left unsent or a scripted
    // answer left unread means a step was skipped.
    EXPECT_TRUE(stream.AllWritesDone()) << "sent only " << test::Hex(stream.written());
    EXPECT_TRUE(stream.AllReadsDone()) << "read only " << stream.bytes_read() << " byte(s)";
  }
}

// If the node picks method 02, the client sends the credential message; any other method it
// accepts skips that message. That includes 01, which was never offered. Picking 02 when only
// no-auth was offered still sends credentials, with both lengths 0. METHOD FF and a version byte
// other than 5 both fail as an unsupported method. A non-zero STATUS fails as refused
// authentication, and the version byte of that reply is not checked.
INSTANTIATE_TEST_SUITE_P(
    SocksNegotiate, SocksNegotiateExchange,
    ::testing::Values(
        NegotiateCase{"NoCredentialsOffersOnlyNoAuth", "", "", {GreetingNoAuth()},
                      {Bytes({0x05, 0x00})},  // VER 5, METHOD 00
                      ""},
        NegotiateCase{"CredentialsAreSentWhenNodeAsks", "user", "pw",
                      {GreetingWithPassword(),
                       Concat({Bytes({0x01}),               // sub-negotiation VER 1
                               Bytes({0x04}), BytesOf("user"),  // ULEN 4, UNAME
                               Bytes({0x02}), BytesOf("pw")})},  // PLEN 2, PASSWD
                      {Bytes({0x05, 0x02}),                 // VER 5, METHOD 02
                       Bytes({0x01, 0x00})},                // VER 1, STATUS 00 success
                      ""},
        NegotiateCase{"UserNameAloneOffersPassword", "u", "",
                      {GreetingWithPassword(),
                       Bytes({0x01,        // VER 1
                              0x01, 'u',   // ULEN 1, UNAME
                              0x00})},     // PLEN 0
                      {Bytes({0x05, 0x02}), Bytes({0x01, 0x00})}, ""},
        NegotiateCase{"PasswordAloneOffersPassword", "", "p",
                      {GreetingWithPassword(),
                       Bytes({0x01,        // VER 1
                              0x00,        // ULEN 0
                              0x01, 'p'})},  // PLEN 1, PASSWD
                      {Bytes({0x05, 0x02}), Bytes({0x01, 0x00})}, ""},
        NegotiateCase{"NodeChoosingNoAuthSkipsCredentials", "user", "pw", {GreetingWithPassword()},
                      {Bytes({0x05, 0x00})},  // VER 5, METHOD 00 although 02 was offered
                      ""},
        NegotiateCase{"UnofferedMethodCountsAsNoAuth", "", "", {GreetingNoAuth()},
                      {Bytes({0x05, 0x01})},  // VER 5, METHOD 01 (GSSAPI), never offered
                      ""},
        NegotiateCase{"UnofferedPasswordMethodSendsEmptyCredentials", "", "", {GreetingNoAuth(),
                       Bytes({0x01,      // VER 1
                              0x00,      // ULEN 0
                              0x00})},   // PLEN 0
                      {Bytes({0x05, 0x02}), Bytes({0x01, 0x00})}, ""},
        NegotiateCase{"NoAcceptableMethodFails", "user", "pw", {GreetingWithPassword()},
                      {Bytes({0x05, 0xFF})},  // VER 5, METHOD FF no acceptable method
                      "SOCKS5 认证方式不支持"},
        NegotiateCase{"WrongVersionInMethodChoiceFails", "", "", {GreetingNoAuth()},
                      {Bytes({0x04, 0x00})},  // VER 4
                      "SOCKS5 认证方式不支持"},
        NegotiateCase{"RefusedPasswordFails", "user", "bad",
                      {GreetingWithPassword(),
                       Concat({Bytes({0x01, 0x04}), BytesOf("user"), Bytes({0x03}), BytesOf("bad")})},
                      {Bytes({0x05, 0x02}),
                       Bytes({0x01, 0x01})},  // VER 1, STATUS 01 failure
                      "SOCKS5 认证失败"},
        NegotiateCase{"AuthReplyVersionIsNotChecked", "u", "p",
                      {GreetingWithPassword(), Bytes({0x01, 0x01, 'u', 0x01, 'p'})},
                      {Bytes({0x05, 0x02}),
                       Bytes({0x05, 0x00})},  // VER 5 where RFC 1929 says 1, STATUS 00
                      ""}),
    [](const ::testing::TestParamInfo<NegotiateCase>& info) { return std::string(info.param.name); });

// Besides its message, a refused password carries kSocksAuthRejected, which has() can test for.
TEST(SocksNegotiate, RefusedPasswordCarriesAuthRejectedCode) {
  ScriptedStream stream;
  stream.ExpectWrite(GreetingWithPassword())
      .ExpectWrite(Bytes({0x01, 0x01, 'u', 0x01, 'p'}))
      .Read(Bytes({0x05, 0x02}))
      .Read(Bytes({0x01, 0x01}));  // STATUS 01

  contracts::Status status = RunCoro(socksNegotiate(stream, "u", "p"));

  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().has(kSocksAuthRejected));
}

// --- socksNegotiate: credential lengths ----------------------------------------------------------

struct CredentialLengthCase {
  std::size_t user_length;
  std::size_t password_length;
  bool accepted;
};

void PrintTo(const CredentialLengthCase& c, std::ostream* out) {
  *out << "user " << c.user_length << " bytes, password " << c.password_length << " bytes";
}

class SocksNegotiateCredentialLength : public ::testing::TestWithParam<CredentialLengthCase> {};

// Both lengths are one-byte fields, so 255 is the largest that fits. Only the greeting and the
// method choice are scripted for a refused case, so the over-length refusal must come before the
// credential message is sent.
TEST_P(SocksNegotiateCredentialLength, RefusesMoreThan255BytesBeforeSending) {
  const CredentialLengthCase& c = GetParam();
  std::string user(c.user_length, 'u');
  std::string password(c.password_length, 'p');
  ScriptedStream stream;
  stream.ExpectWrite(GreetingWithPassword()).Read(Bytes({0x05, 0x02}));
  if (c.accepted) {
    // These casts are exact only for accepted cases, whose lengths are at most 255; for example,
    // 255 becomes the byte 0xFF.
    const auto user_length = static_cast<std::uint8_t>(c.user_length);
    const auto password_length = static_cast<std::uint8_t>(c.password_length);
    stream.ExpectWrite(Concat({Bytes({0x01}),                              // VER 1
                               Bytes({user_length}), BytesOf(user),          // ULEN, UNAME
                               Bytes({password_length}), BytesOf(password)}))  // PLEN, PASSWD
        .Read(Bytes({0x01, 0x00}));
  }

  contracts::Status status = RunCoro(socksNegotiate(stream, user, password));

  EXPECT_EQ(MessageOf(status), c.accepted ? "" : "SOCKS5 账号或密码过长");
  EXPECT_TRUE(stream.AllWritesDone());
}

// 255 and 255 is the largest pair accepted. 256 and 1, and 1 and 256, each put one field a single
// byte past the limit.
INSTANTIATE_TEST_SUITE_P(SocksNegotiate, SocksNegotiateCredentialLength,
                         ::testing::Values(CredentialLengthCase{255, 255, true},
                                           CredentialLengthCase{256, 1, false},
                                           CredentialLengthCase{1, 256, false}));

// --- socksNegotiate: transport failures ------------------------------------------------------------

struct NegotiateFailureCase {
  const char* name;
  // Sets up the failing exchange on the stream. The captureless lambdas below convert to this
  // plain function pointer.
  void (*script)(ScriptedStream&);
  std::string error;
  std::string cause;
  // Whether the error chain includes kStreamEndOfFile, meaning the node closed the stream instead
  // of failing the transport.
  bool cause_is_end_of_stream;
};

void PrintTo(const NegotiateFailureCase& c, std::ostream* out) { *out << c.name; }

class SocksNegotiateTransportFailure : public ::testing::TestWithParam<NegotiateFailureCase> {};

// A transport failure is wrapped. The outer message names the handshake step and appends the
// cause's text, and the transport error itself stays reachable through cause().
TEST_P(SocksNegotiateTransportFailure, NamesTheStepAndKeepsTheCause) {
  const NegotiateFailureCase& c = GetParam();
  ScriptedStream stream;
  c.script(stream);

  contracts::Status status = RunCoro(socksNegotiate(stream, "u", "p"));

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), c.error);
  // ASSERT rather than EXPECT, because the next line dereferences cause().
  ASSERT_NE(status.error().cause(), nullptr);
  EXPECT_EQ(status.error().cause()->message(), c.cause);
  EXPECT_EQ(status.error().has(contracts::kStreamEndOfFile), c.cause_is_end_of_stream);
}

// A failed send is reported as a send failure for its step. A stream that ends before or inside a
// reply counts as no answer, so a lone 0x05 of the two-byte method choice reads as EOF, not as a
// malformed reply. A reset during a read gives the same step message with the reset text and no
// end-of-file code.
INSTANTIATE_TEST_SUITE_P(
    SocksNegotiate, SocksNegotiateTransportFailure,
    ::testing::Values(
        NegotiateFailureCase{"GreetingSendFails",
                             [](ScriptedStream& s) { s.FailWrite(test::ResetError()); },
                             "SOCKS5 协商发送失败: connection reset by peer", "connection reset by peer", false},
        NegotiateFailureCase{"NodeClosesBeforeMethodChoice",
                             [](ScriptedStream& s) { s.ExpectWrite(GreetingWithPassword()).ReadEof(); },
                             "SOCKS5 协商无应答: EOF", "EOF", true},
        NegotiateFailureCase{"NodeClosesInsideMethodChoice",
                             [](ScriptedStream& s) { s.ExpectWrite(GreetingWithPassword()).Read(Bytes({0x05})); },
                             "SOCKS5 协商无应答: EOF", "EOF", true},
        NegotiateFailureCase{"NodeResetsBeforeMethodChoice",
                             [](ScriptedStream& s) {
                               s.ExpectWrite(GreetingWithPassword()).FailRead(test::ResetError());
                             },
                             "SOCKS5 协商无应答: connection reset by peer", "connection reset by peer", false},
        NegotiateFailureCase{"CredentialsSendFails",
                             [](ScriptedStream& s) {
                               // The greeting write succeeds, and the credential write, sent
                               // because the node picked method 02, is the one that fails.
                               s.ExpectWrite(GreetingWithPassword())
                                   .FailWrite(test::ResetError())
                                   .Read(Bytes({0x05, 0x02}));
                             },
                             "SOCKS5 认证发送失败: connection reset by peer", "connection reset by peer", false},
        NegotiateFailureCase{"NodeClosesInsideAuthReply",
                             [](ScriptedStream& s) {
                               // The credential message is accepted, but the node then ends the
                               // stream after one byte of its two-byte reply.
                               s.ExpectWrite(GreetingWithPassword())
                                   .ExpectWrite(Bytes({0x01, 0x01, 'u', 0x01, 'p'}))
                                   .Read(Bytes({0x05, 0x02}))
                                   .Read(Bytes({0x01}));  // VER only, then the end of stream
                             },
                             "SOCKS5 认证无应答: EOF", "EOF", true}),
    [](const ::testing::TestParamInfo<NegotiateFailureCase>& info) { return std::string(info.param.name); });

// --- encodeSOCKS5Connect -------------------------------------------------------------------------

struct ConnectRequestCase {
  const char* name;
  std::string host;
  int port;
  std::vector<std::byte> request;  // empty when `error` is set
  std::string error;
};

void PrintTo(const ConnectRequestCase& c, std::ostream* out) { *out << c.name; }

class EncodeSOCKS5ConnectRequest : public ::testing::TestWithParam<ConnectRequestCase> {};

// A non-empty error means the encoder must refuse. Otherwise the bytes are compared as hex text so
// that a mismatch prints readably.
TEST_P(EncodeSOCKS5ConnectRequest, EncodesTargetOrRefusesIt) {
  const ConnectRequestCase& c = GetParam();

  contracts::Result<std::vector<std::byte>> request = encodeSOCKS5Connect(c.host, c.port);

  if (!c.error.empty()) {
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().message(), c.error);
    return;
  }
  // The streamed message is evaluated only when the assertion fails, which is when error() has
  // something to show.
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(test::Hex(*request), test::Hex(c.request));
}

// The three bytes every CONNECT request starts with, before the address type.
std::vector<std::byte> ConnectHead() {
  return Bytes({0x05,    // VER 5
                0x01,    // CMD 01 CONNECT
                0x00});  // RSV
}

// Dotted IPv4 is sent as ATYP 01, and an IPv4-mapped IPv6 literal is sent in its IPv4 form. Other
// IPv6 literals use ATYP 04 with 16 bytes. Anything else goes as a name with a length byte, case
// kept. The port is two big-endian bytes: 443 is 01 BB and 8080 is 1F 90. A 255-byte name fits and
// 256 is refused. An empty host and port 0 are still encoded, while -1 and 65536 are refused with
// the value in the message.
INSTANTIATE_TEST_SUITE_P(
    EncodeSOCKS5Connect, EncodeSOCKS5ConnectRequest,
    ::testing::Values(
        ConnectRequestCase{"IPv4", "10.0.0.1", 443,
                           Concat({ConnectHead(),
                                   Bytes({0x01}),                    // ATYP 01 IPv4
                                   Bytes({0x0A, 0x00, 0x00, 0x01}),  // 10.0.0.1
                                   Bytes({0x01, 0xBB})}),            // port 443
                           ""},
        ConnectRequestCase{"IPv4MappedIPv6AsIPv4", "::ffff:10.0.0.1", 443,
                           Concat({ConnectHead(), Bytes({0x01}),    // ATYP 01, not 04
                                   Bytes({0x0A, 0x00, 0x00, 0x01}),  // 10.0.0.1
                                   Bytes({0x01, 0xBB})}),            // port 443
                           ""},
        ConnectRequestCase{"IPv6", "2001:db8::1", 80,
                           Concat({ConnectHead(), Bytes({0x04}),  // ATYP 04 IPv6
                                   Bytes({0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00,  // 2001:db8::
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}),  // ...:1
                                   Bytes({0x00, 0x50})}),          // port 80
                           ""},
        ConnectRequestCase{"HostName", "Example.com", 8080,
                           Concat({ConnectHead(), Bytes({0x03}),  // ATYP 03 name
                                   Bytes({0x0B}), BytesOf("Example.com"),  // length 11, name as given
                                   Bytes({0x1F, 0x90})}),          // port 8080
                           ""},
        ConnectRequestCase{"HostNameOf255Bytes", std::string(255, 'a'), 1,
                           Concat({ConnectHead(), Bytes({0x03, 0xFF}), BytesOf(std::string(255, 'a')),
                                   Bytes({0x00, 0x01})}),
                           ""},
        ConnectRequestCase{"EmptyHostIsNotRefusedHere", "", 65535,
                           Concat({ConnectHead(), Bytes({0x03, 0x00}),  // ATYP 03, length 0
                                   Bytes({0xFF, 0xFF})}),               // port 65535
                           ""},
        ConnectRequestCase{"PortZero", "1.2.3.4", 0,
                           Concat({ConnectHead(), Bytes({0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00})}), ""},
        ConnectRequestCase{"HostNameOf256BytesRefused", std::string(256, 'a'), 80, {}, "目标域名过长"},
        ConnectRequestCase{"NegativePortRefused", "10.0.0.1", -1, {}, "目标端口无效: -1"},
        ConnectRequestCase{"PortAbove65535Refused", "10.0.0.1", 65536, {}, "目标端口无效: 65536"}),
    [](const ::testing::TestParamInfo<ConnectRequestCase>& info) { return std::string(info.param.name); });

// --- readSOCKS5Reply -----------------------------------------------------------------------------

struct ReplyCase {
  const char* name;
  std::vector<std::byte> reply;  // everything the node sends before it closes
  std::string error;             // empty: success, and the whole reply is consumed
  int code = 0;                  // a code the error must carry, 0 for none
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReadSOCKS5ReplyCase : public ::testing::TestWithParam<ReplyCase> {};

// The target's first bytes arrive right behind the reply, in the same segment as a TCP read would
// deliver them; the reader must leave them on the stream.
TEST_P(ReadSOCKS5ReplyCase, ConsumesExactlyTheReplyOrFails) {
  const ReplyCase& c = GetParam();
  const std::vector<std::byte> target_bytes = BytesOf("HTTP/1.1 200");
  for (std::size_t split : kReadSplits) {
    SCOPED_TRACE(::testing::Message() << "reads split every " << split << " byte(s)");
    ScriptedStream stream;
    // On success the target's bytes follow the reply in the same scripted block. On failure only
    // the reply is scripted, so a reply cut short runs into the end of the stream.
    stream.SplitReadsEvery(split).Read(c.error.empty() ? Concat({c.reply, target_bytes}) : c.reply);

    contracts::Status status = RunCoro(readSOCKS5Reply(stream));

    // ASSERT stops here if the outcome differs, since the checks below assume the expected branch.
    ASSERT_EQ(MessageOf(status), c.error);
    if (!c.error.empty()) {
      // A case with code 0 checks only the message.
      EXPECT_TRUE(c.code == 0 || status.error().has(c.code));
      continue;
    }
    // A bytes_read equal to the reply length shows the reader took no byte of the target's data,
    // even when reads arrive one byte at a time.
    EXPECT_EQ(stream.bytes_read(), c.reply.size());
    std::vector<std::byte> next(target_bytes.size());
    // Reading the target's bytes back proves they stayed on the stream, whole and in order.
    contracts::IoResult got = RunCoro(contracts::ReadExactly(stream, next));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(next, target_bytes);
  }
}

// After the 4 head bytes comes the bound address: 4 bytes for ATYP 01, 16 for ATYP 04, or 1 length
// byte plus that many name bytes. Then come 2 port bytes; the name case totals 4 + 1 + 10 + 2 =
// 17. A non-zero REP or a version other than 5 fails as refused, showing REP as two upper-case hex
// digits; the refusal and unknown-ATYP cases need only the head. A stream ending inside the head
// reads as no answer, and one ending later as a failed read of the reply.
INSTANTIATE_TEST_SUITE_P(
    ReadSOCKS5Reply, ReadSOCKS5ReplyCase,
    ::testing::Values(
        ReplyCase{"IPv4BoundAddress",
                  Bytes({0x05, 0x00, 0x00, 0x01,    // VER 5, REP 00 succeeded, RSV, ATYP 01
                         0x7F, 0x00, 0x00, 0x01,    // BND.ADDR 127.0.0.1
                         0x04, 0x38}),              // BND.PORT 1080
                  ""},
        ReplyCase{"NameBoundAddressOfLength10",
                  Concat({Bytes({0x05, 0x00, 0x00, 0x03,  // VER, REP 00, RSV, ATYP 03
                                 0x0A}),                  // name length 10
                          BytesOf("bound.test"),          // 10 name bytes
                          Bytes({0x1F, 0x90})}),          // port: 12 bytes after the length byte
                  ""},
        ReplyCase{"IPv6BoundAddress",
                  Concat({Bytes({0x05, 0x00, 0x00, 0x04}),  // VER, REP 00, RSV, ATYP 04
                          std::vector<std::byte>(16, std::byte{0}),  // BND.ADDR ::
                          Bytes({0x00, 0x00})}),            // BND.PORT 0
                  ""},
        ReplyCase{"ConnectionRefusedShowsRep",
                  Bytes({0x05, 0x05, 0x00, 0x01}),  // VER 5, REP 05 connection refused, RSV, ATYP 01
                  "节点拒绝连接(05)", kSocksConnectRefused},
        ReplyCase{"NotAllowedShowsRep", Bytes({0x05, 0x02, 0x00, 0x01}),  // REP 02 not allowed by ruleset
                  "节点拒绝连接(02)", kSocksConnectRefused},
        ReplyCase{"RepShownAsUpperCaseHex", Bytes({0x05, 0x0A, 0x00, 0x01}),  // REP 0A (unassigned)
                  "节点拒绝连接(0A)", kSocksConnectRefused},
        ReplyCase{"WrongVersionShowsRep", Bytes({0x04, 0x00, 0x00, 0x01}),  // VER 4 with REP 00
                  "节点拒绝连接(00)", kSocksConnectRefused},
        ReplyCase{"AddressType02Invalid", Bytes({0x05, 0x00, 0x00, 0x02}),  // ATYP 02 does not exist
                  "SOCKS5 CONNECT 应答地址类型无效"},
        ReplyCase{"AddressType00Invalid", Bytes({0x05, 0x00, 0x00, 0x00}), "SOCKS5 CONNECT 应答地址类型无效"},
        ReplyCase{"NoReply", {}, "SOCKS5 CONNECT 无应答: EOF", contracts::kStreamEndOfFile},
        ReplyCase{"HeadCutShort", Bytes({0x05, 0x00, 0x00}), "SOCKS5 CONNECT 无应答: EOF",
                  contracts::kStreamEndOfFile},
        ReplyCase{"NameLengthMissing", Bytes({0x05, 0x00, 0x00, 0x03}),  // ATYP 03, then the end
                  "SOCKS5 CONNECT 应答读取失败: EOF", contracts::kStreamEndOfFile},
        ReplyCase{"NameCutShort",
                  Concat({Bytes({0x05, 0x00, 0x00, 0x03, 0x0A}), BytesOf("bound.test"),
                          Bytes({0x1F})}),  // one port byte of two
                  "SOCKS5 CONNECT 应答读取失败: EOF", contracts::kStreamEndOfFile},
        ReplyCase{"IPv4AddressCutShort", Bytes({0x05, 0x00, 0x00, 0x01, 0x7F, 0x00}),
                  "SOCKS5 CONNECT 应答读取失败: EOF", contracts::kStreamEndOfFile}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A reset after two head bytes is reported as no answer, with the reset error as its cause. Unlike
// a closed stream, it carries no end-of-file code.
TEST(ReadSOCKS5Reply, ResetKeepsTheTransportErrorAsCause) {
  ScriptedStream stream;
  stream.Read(Bytes({0x05, 0x00})).FailRead(test::ResetError());

  contracts::Status status = RunCoro(readSOCKS5Reply(stream));

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "SOCKS5 CONNECT 无应答: connection reset by peer");
  ASSERT_NE(status.error().cause(), nullptr);
  EXPECT_EQ(status.error().cause()->message(), "connection reset by peer");
  EXPECT_FALSE(status.error().has(contracts::kStreamEndOfFile));
}

// A name length of 0 still leaves the two port bytes to read, and AllReadsDone confirms that all 7
// bytes were consumed.
TEST(ReadSOCKS5Reply, ZeroLengthNameStillReadsThePort) {
  ScriptedStream stream;
  stream.Read(Bytes({0x05, 0x00, 0x00, 0x03,  // VER, REP 00, RSV, ATYP 03
                     0x00,                    // name length 0
                     0x00, 0x50}));           // port 80

  contracts::Status status = RunCoro(readSOCKS5Reply(stream));

  EXPECT_TRUE(status.ok()) << MessageOf(status);
  EXPECT_TRUE(stream.AllReadsDone());
}

// --- one code per kind of failure -----------------------------------------------------------------

struct FailureKindCase {
  const char* name;
  bool negotiate;  // socksNegotiate with user "u" and password "p"; otherwise readSOCKS5Reply
  void (*script)(ScriptedStream&);
  int code;
};

void PrintTo(const FailureKindCase& c, std::ostream* out) { *out << c.name; }

class SocksFailureKind : public ::testing::TestWithParam<FailureKindCase> {};

// code() is compared here, giving the outer error's own code. Earlier tests used has(), which also
// matched the end-of-file code of a wrapped cause.
TEST_P(SocksFailureKind, CarriesItsOwnCode) {
  const FailureKindCase& c = GetParam();
  ScriptedStream stream;
  c.script(stream);

  // Both functions return the same type, which the conditional operator requires, so one RunCoro
  // call can drive either.
  contracts::Status status = RunCoro(c.negotiate ? socksNegotiate(stream, "u", "p") : readSOCKS5Reply(stream));

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), c.code) << status.error().message();
}

// There are ten cases, one for each kind of failure. Six are for the handshake: the greeting not
// sent or not answered, no acceptable method, and the credentials not sent, not answered or
// rejected. Four are for the reply: no answer, refusal, unknown address type, and a reply cut
// short. ReplyCutShort gives only 1 of the 6 bytes that an IPv4 address and port need.
INSTANTIATE_TEST_SUITE_P(
    SocksFailures, SocksFailureKind,
    ::testing::Values(
        FailureKindCase{"GreetingNotSent", true, [](ScriptedStream& s) { s.FailWrite(test::ResetError()); },
                        kSocksGreetingNotSent},
        FailureKindCase{"GreetingNotAnswered", true,
                        [](ScriptedStream& s) { s.ExpectWrite(GreetingWithPassword()).ReadEof(); },
                        kSocksGreetingNotAnswered},
        FailureKindCase{"NoAcceptableMethod", true,
                        [](ScriptedStream& s) {
                          s.ExpectWrite(GreetingWithPassword()).Read(Bytes({0x05, 0xFF}));  // METHOD FF
                        },
                        kSocksNoAcceptableMethod},
        FailureKindCase{"AuthNotSent", true,
                        [](ScriptedStream& s) {
                          // The greeting write succeeds, and the credential write that follows
                          // method 02 is the one that fails.
                          s.ExpectWrite(GreetingWithPassword()).FailWrite(test::ResetError()).Read(Bytes({0x05, 0x02}));
                        },
                        kSocksAuthNotSent},
        FailureKindCase{"AuthNotAnswered", true,
                        [](ScriptedStream& s) {
                          // The stream ends just where the two-byte credential reply should start.
                          s.ExpectWrite(GreetingWithPassword())
                              .ExpectWrite(Bytes({0x01, 0x01, 'u', 0x01, 'p'}))
                              .Read(Bytes({0x05, 0x02}))
                              .ReadEof();
                        },
                        kSocksAuthNotAnswered},
        FailureKindCase{"AuthRejected", true,
                        [](ScriptedStream& s) {
                          s.ExpectWrite(GreetingWithPassword())
                              .ExpectWrite(Bytes({0x01, 0x01, 'u', 0x01, 'p'}))
                              .Read(Bytes({0x05, 0x02}))
                              .Read(Bytes({0x01, 0x01}));  // VER 1, STATUS 01 failure
                        },
                        kSocksAuthRejected},
        FailureKindCase{"ConnectNotAnswered", false, [](ScriptedStream& s) { s.ReadEof(); },
                        kSocksConnectNotAnswered},
        FailureKindCase{"ConnectRefused", false,
                        [](ScriptedStream& s) { s.Read(Bytes({0x05, 0x05, 0x00, 0x01})); },  // REP 05
                        kSocksConnectRefused},
        FailureKindCase{"ReplyAddressTypeUnknown", false,
                        [](ScriptedStream& s) { s.Read(Bytes({0x05, 0x00, 0x00, 0x02})); },  // ATYP 02
                        kSocksReplyAddressTypeUnknown},
        FailureKindCase{"ReplyCutShort", false,
                        [](ScriptedStream& s) { s.Read(Bytes({0x05, 0x00, 0x00, 0x01, 0x7F})); },  // 1 of 6
                        kSocksReplyCutShort}),
    [](const ::testing::TestParamInfo<FailureKindCase>& info) { return std::string(info.param.name); });

// The over-length refusal has its own code, apart from the authentication failures above; 256 is
// one byte past what the length field can hold.
TEST(SocksNegotiate, OverlongCredentialsCarryTheirCode) {
  ScriptedStream stream;
  stream.ExpectWrite(GreetingWithPassword()).Read(Bytes({0x05, 0x02}));

  contracts::Status status = RunCoro(socksNegotiate(stream, std::string(256, 'u'), "p"));

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), kSocksCredentialsOverLimit);
}

// detail() carries the raw REP byte as an int, so callers can tell refusal reasons apart without
// parsing the message; 0xFF checks the top of the byte range.
TEST(ReadSOCKS5Reply, RefusalCarriesTheRepByteAsDetail) {
  for (int rep : {0x01, 0x05, 0x0A, 0xFF}) {
    SCOPED_TRACE(rep);
    ScriptedStream stream;
    // Each REP value is cast to uint8_t so it fits the single-byte list that Bytes takes.
    stream.Read(Bytes({0x05, static_cast<std::uint8_t>(rep), 0x00, 0x01}));  // VER 5, REP, RSV, ATYP 01

    contracts::Status status = RunCoro(readSOCKS5Reply(stream));

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), kSocksConnectRefused);
    EXPECT_EQ(status.error().detail(), rep);
  }
}

}  // namespace
}  // namespace talvex::dataplane
