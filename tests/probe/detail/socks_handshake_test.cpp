// The node test's SOCKS5 steps: the relay's exchange, with the test's own failure texts.
#include "probe/detail/socks_handshake.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/models.hpp"
#include "support/run_coro.hpp"
#include "support/node_record.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::probe::detail {
namespace {

using test::Bytes;
using test::ScriptedStream;

std::vector<std::byte> greetingNoAuth() { return Bytes({0x05, 0x01, 0x00}); }  // VER 5, 1 method: none
std::vector<std::byte> choseNoAuth() { return Bytes({0x05, 0x00}); }           // VER 5, chose none
std::vector<std::byte> connectToIPv4() {
  return Bytes({0x05, 0x01, 0x00,        // VER 5, CONNECT, RSV
                0x01, 192, 0, 2, 1,      // IPv4 192.0.2.1
                0x01, 0xBB});            // port 443
}

// script queues the stream's expected writes and canned reads. deadline_passed is what the
// handshake's deadline check returns.
struct StepCase {
  const char* name;
  std::function<void(ScriptedStream&)> script;
  bool deadline_passed;
  std::string error;             // empty: success
  bool error_is_timeout = false;  // the transport's time-out comes through as it is
};

// gtest prints the case by its name instead of dumping the struct.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

const StepCase kStepCases[] = {
    {"Succeeds",
     [](ScriptedStream& s) {
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4());
       // A reply is 10 bytes: four header bytes, a four-byte IPv4 address and a two-byte port.
       s.Read(Bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x00}));  // VER, REP ok, RSV, IPv4 0.0.0.0:0
     },
     false, ""},
    {"GreetingSendFailureIsTheBareTransportError",
     [](ScriptedStream& s) { s.FailWrite(contracts::Error("i/o timeout", contracts::kStreamTimedOut)); }, false,
     "i/o timeout", true},
    {"MethodChoiceReadFailureIsTheBareTransportError",
     [](ScriptedStream& s) { s.ExpectWrite(greetingNoAuth()).FailRead(test::ResetError()); }, false,
     "connection reset by peer"},
    {"NoAcceptableMethodKeepsTheRelayText",
     [](ScriptedStream& s) { s.ExpectWrite(greetingNoAuth()).Read(Bytes({0x05, 0xFF})); }, false,
     "SOCKS5 认证方式不支持"},
    {"ConnectSendFailure",
     [](ScriptedStream& s) { s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).FailWrite(test::ResetError()); },
     false, "CONNECT 发送失败"},
    {"ConnectSendFailureAfterTheJobDeadline",
     [](ScriptedStream& s) { s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).FailWrite(test::ResetError()); },
     true, "连接超时"},
    {"NoReply",
     [](ScriptedStream& s) {
       // The relay closes after the request. With the deadline not passed, this reads as "no
       // reply".
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4()).ReadEof();
     },
     false, "CONNECT 无应答"},
    {"NoReplyAfterTheJobDeadline",
     [](ScriptedStream& s) {
       // The same script as "NoReply", but because the deadline check returns true, the text
       // becomes a time-out instead.
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4()).ReadEof();
     },
     true, "CONNECT 超时"},
    {"RefusalShowsTheReplyByte",
     [](ScriptedStream& s) {
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4());
       s.Read(Bytes({0x05, 0x0A, 0x00, 0x01}));  // VER 5, REP 0A
     },
     false, "代理拒绝(0A)"},
    {"WrongVersionIsARefusalToo",
     [](ScriptedStream& s) {
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4());
       // The version byte is checked too. A wrong version is reported as a refusal that shows the
       // REP byte, here 00.
       s.Read(Bytes({0x04, 0x00, 0x00, 0x01}));  // VER 4, REP 00
     },
     false, "代理拒绝(00)"},
    {"BadAddressType",
     [](ScriptedStream& s) {
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4());
       // 07 is not one of the address types 1, 3 or 4.
       s.Read(Bytes({0x05, 0x00, 0x00, 0x07}));  // ATYP 07
     },
     false, "CONNECT 应答地址类型无效"},
    {"TruncatedBoundAddress",
     [](ScriptedStream& s) {
       s.ExpectWrite(greetingNoAuth()).Read(choseNoAuth()).ExpectWrite(connectToIPv4());
       // An IPv4 bound address needs four bytes plus a two-byte port, but the stream ends after
       // two.
       s.Read(Bytes({0x05, 0x00, 0x00, 0x01, 10, 0})).ReadEof();  // IPv4 cut after two bytes
     },
     false, "CONNECT 应答读取失败"},
};

class SocksHandshakeStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(SocksHandshakeStep, ReportsTheTestsText) {
  const StepCase& c = GetParam();
  ScriptedStream stream;
  c.script(stream);
  contracts::NodeRecord node = talvex::test::MakeNode({});
  // Copied into a bool so the lambda below captures a value, not a reference to the case.
  const bool passed = c.deadline_passed;

  // The IPv4 host and port 443 must yield exactly the bytes in connectToIPv4(), with 443 written
  // as 0x01 0xBB.
  const contracts::Status status =
      test::RunCoro(socksHandshake(stream, node, "192.0.2.1", 443, [passed] { return passed; }));

  if (c.error.empty()) {
    EXPECT_TRUE(status.ok()) << status.error().message();
    // Every scripted step must be used, which shows the full reply was read.
    EXPECT_TRUE(stream.AllWritesDone());
    EXPECT_TRUE(stream.AllReadsDone());
    return;
  }
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), c.error);
  // Only the greeting case expects kStreamTimedOut to survive; every other failure must come
  // without it.
  EXPECT_EQ(status.error().has(contracts::kStreamTimedOut), c.error_is_timeout);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocksHandshakeStep, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(SocksHandshake, RefusedPasswordEndsWithTheRelayText) {
  ScriptedStream stream;
  // With credentials on the node, the greeting offers both methods, 00 then 02.
  stream.ExpectWrite(Bytes({0x05, 0x02, 0x00, 0x02}))  // VER 5, 2 methods: none, user name and password
      .Read(Bytes({0x05, 0x02}))                       // chose user name and password
      .ExpectWrite(test::Concat({Bytes({0x01, 0x01}), test::BytesOf("u"),   // VER 1, ULEN 1, "u"
                                 Bytes({0x02}), test::BytesOf("pw")}))      // PLEN 2, "pw"
      .Read(Bytes({0x01, 0x01}));                      // STATUS 1: refused
  contracts::NodeRecord node = talvex::test::MakeNode({.username = "u", .password = "pw"});

  // The handshake ends at authentication, so no CONNECT is expected on the stream.
  const contracts::Status status = test::RunCoro(socksHandshake(stream, node, "a.test", 443, [] { return false; }));

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "SOCKS5 认证失败");
}

}  // namespace
}  // namespace talvex::probe::detail
