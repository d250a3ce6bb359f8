// The node test against scripted nodes: which attempts it makes, the one retry, how it ends, and
// the health text it grades.
#include "probe/prober.hpp"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contracts/models.hpp"
#include "platform/tls/errors.hpp"
#include "probe/errors.hpp"
#include "probe/job_context.hpp"
#include "scripted_environment.hpp"
#include "support/run_coro.hpp"
#include "support/node_record.hpp"

namespace talvex::probe {
namespace {

using namespace std::chrono_literals;
using testing::RefusedError;
using testing::ScriptedEnvironment;
using testing::SocksNodeAccepting;
using testing::SocksNodeRefusingPassword;
using testing::SsNodeAccepting;
using testing::TimeoutError;

// Three egress targets, each given as host, port and TLS server name. The last two are addresses
// whose server name differs from the host, so the recorded TLS names show which target each check
// was for.
std::vector<EgressTarget> threeTargets() {
  return {{"a.test", 443, "a.test"}, {"192.0.2.1", 443, "one.test"}, {"192.0.2.2", 443, "two.test"}};
}

contracts::NodeRecord socksNode() {
  return talvex::test::MakeNode({.id = "7", .host = "198.51.100.7", .port = 1080});
}

// Gives the SOCKS node credentials, for the case where the scripted node asks for a password and
// refuses it.
contracts::NodeRecord socksNodeWithPassword() {
  contracts::NodeRecord node = socksNode();
  node.Username = "user";
  node.Password = "wrong";
  return node;
}

// A Shadowsocks node whose method alone decides the outcome: "rc4-md5" is refused before any dial,
// while "aes-256-gcm" dials and reaches a target.
contracts::NodeRecord ssNode(const std::string& method) {
  contracts::NodeRecord node = socksNode();
  node.Protocol = "shadowsocks";
  node.Method = method;
  node.Password = "secret";
  return node;
}

// A handshake failure with the platform's handshake-failed code. Its text is quoted in the health
// reason after the target it failed on.
contracts::Error tlsError(const std::string& text) { return contracts::Error(text, platform::kTlsHandshakeFailed); }

// One scripted TestNode run and what it must produce. The latency is the shortest connect that
// reached the node, or nullopt when no dial connected; for example, a refused SOCKS CONNECT still
// gives 0.
struct ProbeCase {
  const char* name;
  contracts::NodeRecord node;
  std::function<void(ScriptedEnvironment&)> script;
  std::size_t dials;                   // connections attempted to the node
  std::vector<std::string> tls_names;  // TLS checks made, by server name
  std::string health;
  std::optional<std::int32_t> latency;
  // Most cases use all three targets; the truncation case narrows this to one so only a single
  // reason is built.
  std::vector<EgressTarget> targets = threeTargets();
};

// Makes gtest print only the case name instead of the node record and the std::function.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

// The 32-code-point prefix plus these 48 characters makes exactly 80 code points, the cut point
// before the ellipsis.
const std::string k48x(48, 'x');

const ProbeCase kProbeCases[] = {
    {"FirstConnectTimeOutIsRetriedOnceOnTheSameTarget", socksNode(),
     [](ScriptedEnvironment& env) {
       // The first time-out earns the test's single retry, on the same target.
       env.DialFails(TimeoutError());  // a.test, timed out: retried
       // The retry is already spent, so a second time-out moves on to the next target. That gives
       // four dials for three targets.
       env.DialFails(TimeoutError());  // a.test again: no second retry
       // Time-outs after the first are not retried.
       env.DialFails(TimeoutError());  // 192.0.2.1
       // This dial connects in 0 ms, so the latency is 0. The health lists each target's reason,
       // joined by "；".
       env.ConnectsTo(SocksNodeAccepting()).TlsFails(tlsError("TLS 握手失败: EOF"));  // 192.0.2.2
     },
     4, {"two.test"},
     "检测失败（HTTPS 出网失败：a.test:443 连接超时；192.0.2.1:443 连接超时；192.0.2.2:443 TLS 握手失败: EOF）", 0},
    {"TlsTimeOutIsRetriedOnTheSameTarget", socksNode(),
     [](ScriptedEnvironment& env) {
       // A TLS check ending in kStreamTimedOut counts as a time-out, so a.test is dialed again.
       // The latency is the shorter connect, 20 ms rather than 30 ms.
       env.DialTakes(20ms).ConnectsTo(SocksNodeAccepting()).TlsFails(contracts::Error("TLS 握手失败: i/o timeout", contracts::kStreamTimedOut));
       env.DialTakes(30ms).ConnectsTo(SocksNodeAccepting()).TlsSucceeds();
     },
     2, {"a.test", "a.test"}, "正常", 20},
    {"EveryConnectTimesOut", socksNode(),
     [](ScriptedEnvironment& env) {
       // Three targets plus the one retry make four dials. With no target left, the health is the
       // plain time-out grade without per-target detail.
       for (int i = 0; i < 4; ++i) env.DialFails(TimeoutError());
     },
     4, {}, "检测失败（连接超时）", std::nullopt},
    {"ConnectReachingTheLimitCountsAsTimeOut", socksNode(),
     [](ScriptedEnvironment& env) {
       // The dial reports refusal, but because it lasts 2500 ms it is graded as a time-out, and
       // the first target gets its retry.
       for (int i = 0; i < 4; ++i) env.DialTakes(2500ms).DialFails(RefusedError());
     },
     4, {}, "检测失败（连接超时）", std::nullopt},
    {"EveryConnectionRefused", socksNode(),
     [](ScriptedEnvironment& env) {
       // Refusals are not retried, so there is one dial per target. No dial connected, so the
       // latency is nullopt.
       for (int i = 0; i < 3; ++i) env.DialFails(RefusedError());
     },
     3, {}, "检测失败（端口不可达）", std::nullopt},
    {"SocksPasswordRejectionEndsTheTest", socksNodeWithPassword(),
     [](ScriptedEnvironment& env) { env.DialTakes(5ms).ConnectsTo(SocksNodeRefusingPassword()); },
     1, {}, "检测失败（协议握手失败：a.test:443 SOCKS5 认证失败）", 5},
    {"SocksConnectRefusedOnEveryTarget", socksNode(),
     [](ScriptedEnvironment& env) {
       // Each target's dial reaches a node that answers the CONNECT with reply code 05. The health
       // names every target, and the latency is 0 because each TCP connect succeeded instantly.
       for (int i = 0; i < 3; ++i) {
         auto stream = std::make_unique<test::ScriptedStream>();
         stream->AcceptWritesAfterScript()
             .Read(test::Bytes({0x05, 0x00}))                                      // no authentication
             .Read(test::Bytes({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x00}));  // REP 05: refused
         // Dial steps are consumed in queue order, so stream i serves the i-th target.
         env.ConnectsTo(std::move(stream));
       }
     },
     3, {}, "检测失败（协议握手失败：a.test:443 代理拒绝(05)；192.0.2.1:443 代理拒绝(05)；192.0.2.2:443 代理拒绝(05)）", 0},
    {"RefusedShadowsocksMethodDialsNothing", ssNode("rc4-md5"), [](ScriptedEnvironment&) {}, 0, {},
     "检测失败（加密方式不支持：加密方式 rc4-md5 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。）", std::nullopt},
    {"ShadowsocksNodeReachesTheFirstTarget", ssNode("aes-256-gcm"),
     [](ScriptedEnvironment& env) { env.DialTakes(40ms).ConnectsTo(SsNodeAccepting()).TlsSucceeds(); }, 1,
     {"a.test"}, "正常", 40},
    {"Connect999msIsNormal", socksNode(),
     [](ScriptedEnvironment& env) { env.DialTakes(999ms).ConnectsTo(SocksNodeAccepting()).TlsSucceeds(); }, 1,
     {"a.test"}, "正常", 999},
    {"Connect1000msIsSlow", socksNode(),
     [](ScriptedEnvironment& env) { env.DialTakes(1000ms).ConnectsTo(SocksNodeAccepting()).TlsSucceeds(); }, 1,
     {"a.test"}, "延迟较高（1000 ms）", 1000},
    {"LatencyIsTheShortestConnect", socksNode(),
     [](ScriptedEnvironment& env) {
       // The first target connects in 300 ms but fails TLS; the second connects in 200 ms and
       // succeeds on one.test. The latency is the minimum, 200.
       env.DialTakes(300ms).ConnectsTo(SocksNodeAccepting()).TlsFails(tlsError("TLS 握手失败: EOF"));
       env.DialTakes(200ms).ConnectsTo(SocksNodeAccepting()).TlsSucceeds();
     },
     2, {"a.test", "one.test"}, "正常", 200},
    {"ReasonOf81CodePointsIsCutAt80", socksNode(),
     [](ScriptedEnvironment& env) {
       // "HTTPS 出网失败：a.test:443 TLS 握手失败: " is 32 code points; 49 more make 81.
       env.ConnectsTo(SocksNodeAccepting()).TlsFails(tlsError("TLS 握手失败: " + std::string(49, 'x')));
     },
     1, {"a.test"}, "检测失败（HTTPS 出网失败：a.test:443 TLS 握手失败: " + k48x + "…）", 0,
     {{"a.test", 443, "a.test"}}},
};

class ProbeOutcome : public ::testing::TestWithParam<ProbeCase> {};

// Runs each case end to end through TestNode with the case's targets and checks the grade, the
// latency and every attempt made.
TEST_P(ProbeOutcome, MakesTheScriptedAttemptsAndGrades) {
  const ProbeCase& c = GetParam();
  ScriptedEnvironment env;
  // The script must be queued before TestNode runs, because each dial and TLS check pops the next
  // step in order.
  c.script(env);
  ProbeSettings settings;
  settings.Targets = c.targets;
  const Prober prober(settings, env.Environment());
  // A fresh, uncancelled job with no deadline of its own.
  std::shared_ptr<JobContext> job = JobContext::Background();

  // RunCoro drives the coroutine to completion on this thread.
  std::optional<NodeTest> tested = test::RunCoro(prober.TestNode(*job, c.node));

  // An empty result is what a cancelled job gives (see CancelledJobTestsNothing), so none is
  // expected here.
  ASSERT_TRUE(tested.has_value());
  EXPECT_EQ(tested->Node.LastHealth, c.health);
  EXPECT_EQ(tested->Outcome.LatencyMs, c.latency);
  // Each dial call is recorded before its step is popped, so failed dials count too.
  EXPECT_EQ(env.dialed().size(), c.dials);
  EXPECT_EQ(env.tls_names(), c.tls_names);
  // A script with unused steps fails, so cases cannot make fewer attempts than they list.
  EXPECT_TRUE(env.AllUsed());
  // Every dial goes to the node itself; targets travel only inside the proxy protocol's request.
  for (const ScriptedEnvironment::Dialed& dialed : env.dialed()) {
    EXPECT_EQ(dialed.host, c.node.Host);
    EXPECT_EQ(dialed.port, c.node.Port);
  }
}

// Names each instance after its case instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeOutcome, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// Probe returns the raw Detail that TestNode grades.
TEST(ProberProbe, SuccessNamesTheTargetAndAddsUpTheTimes) {
  ScriptedEnvironment env;
  env.DialTakes(120ms).ConnectsTo(SocksNodeAccepting()).TlsFails(tlsError("TLS 握手失败: EOF"));
  env.DialTakes(80ms).ConnectsTo(SocksNodeAccepting()).TlsSucceeds();
  const Prober prober(ProbeSettings{threeTargets(), ""}, env.Environment());

  const Detail detail = test::RunCoro(prober.Probe(*JobContext::Background(), socksNode()));

  EXPECT_TRUE(detail.PortOK);
  EXPECT_TRUE(detail.HandshakeOK);
  EXPECT_TRUE(detail.EgressOK);
  // The successful target is formatted as host:port(server name).
  EXPECT_EQ(detail.EgressTarget, "192.0.2.1:443(one.test)");
  EXPECT_EQ(detail.Reason, "");
  // DialMs adds the connect times, 120 + 80 = 200, whereas TestNode's latency takes the shortest.
  EXPECT_EQ(detail.DialMs, 200);
  EXPECT_EQ(detail.ID, "7");
  // The endpoint joins host, port, protocol, method, user name and password with "|"; empty fields
  // leave their separators.
  EXPECT_EQ(detail.Endpoint, "198.51.100.7|1080||||");
}

TEST(ProberProbe, SendsTheTargetInTheSocksConnectRequest) {
  ScriptedEnvironment env;
  // The test owns this stream so it can inspect it after the prober destroys the BorrowedStream
  // forwarder.
  test::ScriptedStream node;
  node.ExpectWrite(test::Bytes({0x05, 0x01, 0x00}))                     // VER 5, one method: none
      .Read(test::Bytes({0x05, 0x00}))                                  // chose none
      .ExpectWrite(test::Concat({test::Bytes({0x05, 0x01, 0x00, 0x03,   // VER, CONNECT, RSV, name
                                              0x06}),                   // length 6
                                 test::BytesOf("a.test"),               // the target host
                                 test::Bytes({0x01, 0xBB})}))           // port 443
      .Read(test::Bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x00}));
  // The SOCKS request must carry the first target, a.test:443, as a domain name.
  env.ConnectsTo(std::make_unique<testing::BorrowedStream>(node)).TlsSucceeds();
  const Prober prober(ProbeSettings{threeTargets(), ""}, env.Environment());

  const Detail detail = test::RunCoro(prober.Probe(*JobContext::Background(), socksNode()));

  EXPECT_TRUE(detail.EgressOK);
  // Every expected write was matched, byte for byte.
  EXPECT_TRUE(node.AllWritesDone());
  EXPECT_TRUE(node.closed());  // closed after the TLS check, whatever its outcome
}

// A node whose every dial is refused keeps its earlier latency, but its check time, health and
// region are updated.
TEST(ProberTestNode, NoConnectionKeepsTheLatencyButGetsANewCheckTime) {
  ScriptedEnvironment env;
  for (int i = 0; i < 3; ++i) env.DialFails(RefusedError());
  const Prober prober(ProbeSettings{threeTargets(), ""}, env.Environment());
  contracts::NodeRecord node = socksNode();
  node.LastLatencyMs = 321;
  node.LastHealth = "正常";

  std::optional<NodeTest> tested = test::RunCoro(prober.TestNode(*JobContext::Background(), node));

  ASSERT_TRUE(tested.has_value());
  EXPECT_EQ(tested->Node.LastLatencyMs, 321);
  // The check time comes from the environment's Now function, not from the fake steady clock.
  EXPECT_EQ(tested->Node.LastCheckedAt, (contracts::Time{1'700'000'000'000'000'000, 0}));
  EXPECT_EQ(tested->Node.LastHealth, "检测失败（端口不可达）");
  // The region is looked up through the environment even when no connection was made.
  EXPECT_EQ(tested->Node.Region, "测试地区");
  // Nothing else of the node changes.
  contracts::NodeRecord expected = node;
  // Only these three fields may differ, so comparing whole records catches any other change.
  expected.LastHealth = tested->Node.LastHealth;
  expected.LastCheckedAt = tested->Node.LastCheckedAt;
  expected.Region = tested->Node.Region;
  EXPECT_EQ(tested->Node, expected);
}

TEST(ProberTestNode, CancelledJobTestsNothing) {
  ScriptedEnvironment env;
  const Prober prober(ProbeSettings{threeTargets(), ""}, env.Environment());
  std::shared_ptr<JobContext> job = JobContext::Background();
  // The job is cancelled before TestNode starts.
  job->Cancel();

  std::optional<NodeTest> tested = test::RunCoro(prober.TestNode(*job, socksNode()));

  // A cancelled job yields no result and dials nothing.
  EXPECT_FALSE(tested.has_value());
  EXPECT_TRUE(env.dialed().empty());
}

TEST(ProberTestNode, JobDeadlineTurnsAFailedConnectRequestIntoTimeOut) {
  ScriptedEnvironment env;
  for (int i = 0; i < 2; ++i) {
    auto stream = std::make_unique<test::ScriptedStream>();
    stream->ExpectWrite(test::Bytes({0x05, 0x01, 0x00}))  // greeting
        .Read(test::Bytes({0x05, 0x00}))
        .FailWrite(test::ResetError());                   // the CONNECT request
    env.ConnectsTo(std::move(stream));
  }
  // A single target, so the retry can only go to a.test.
  const Prober prober(ProbeSettings{{{"a.test", 443, "a.test"}}, ""}, env.Environment());
  // A job whose deadline is already behind the fake clock.
  std::shared_ptr<JobContext> job = JobContext::Derive(nullptr, std::chrono::steady_clock::time_point{});

  const Detail detail = test::RunCoro(prober.Probe(*job, socksNode()));

  // "连接超时" counts as a time-out, so the one target gets its retry.
  EXPECT_EQ(detail.Reason, "协议握手失败：a.test:443 连接超时");
  // One target plus its retry.
  EXPECT_EQ(env.dialed().size(), 2u);
}

}  // namespace
}  // namespace talvex::probe
