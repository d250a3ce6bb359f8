// The readiness probe's DNS exchange against a stub listener, the gateway's counter snapshot, the
// diagnostic loop and the probe of a gateway that does not run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "gateway_harness.hpp"
#include "gateway_log.hpp"
#include "stub_dns_server.hpp"
#include "support/run_coro.hpp"
#include "vmgw/dns_probe.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::StubDNSServer;

// The stub listens on loopback, and the probe is aimed at this address plus whatever port the stub
// reports.
constexpr IPv4 kStubAt{127, 0, 0, 1};
// The address that every stub answer built by answerWith carries, and so the address a successful
// probe must return.
constexpr IPv4 kResolved{93, 184, 216, 34};
constexpr char kAsked[] = "www.example.com";

// The answer a resolver would give, under the ID the query carried (or another).
DNSBytes answerWith(const DNSBytes& query, IPv4 address, std::uint16_t idShift = 0) {
  // The ID is the query's own ID plus idShift, cast to 16 bits, so it wraps: a query ID of 0xFFFF
  // with a shift of 1 gives 0. A nonzero shift therefore always gives an ID the probe did not
  // send.
  return testing::dnsAnswerA(static_cast<std::uint16_t>(dnsID(query) + idShift), kAsked, address);
}

// One stub behaviour and the probe's expected outcome. When wantAddress is set the probe must
// succeed with that address; otherwise its error text must equal wantError.
struct DNSProbeCase {
  const char* name;
  // The stub calls this for each query it gets and sends back the returned bytes. An empty
  // optional means it stays silent.
  StubDNSServer::Answer answer;
  std::optional<IPv4> wantAddress;
  const char* wantError;  // with "%d" for the stub's port
};

class DNSProbeAnswers : public ::testing::TestWithParam<DNSProbeCase> {};

// Every case must see exactly one query. That query must also be byte-equal to an A query for
// kAsked, rebuilt with the ID the probe chose, because the test cannot know that ID in advance.
TEST_P(DNSProbeAnswers, AsksOnceAndTakesOnlyItsOwnAnswersARecord) {
  const DNSProbeCase& c = GetParam();
  StubDNSServer stub(c.answer);
  // RunCoro drives the probe coroutine to completion. The 300 ms limit is what the Silence case
  // runs into.
  const contracts::Result<IPv4> got = test::RunCoro(dnsProbe(kStubAt, stub.port(), kAsked, 300ms));
  EXPECT_EQ(stub.queries(), 1);
  const DNSBytes query = stub.lastQuery();
  // dnsID reads the first two bytes, so a shorter query would make the next check read past the
  // end.
  ASSERT_GE(query.size(), 2u);
  EXPECT_EQ(query, buildDNSQuery(kAsked, dnsID(query))) << "an A query for the name, RD set";
  if (c.wantAddress) {
    // The streamed message is only built when the assertion fails, so error() is only reached on a
    // failed result.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, *c.wantAddress);
    return;
  }
  ASSERT_FALSE(got.ok());
  std::string want = c.wantError;
  if (const std::size_t at = want.find("%d"); at != std::string::npos) want.replace(at, 2, std::to_string(stub.port()));
  EXPECT_EQ(got.error().message(), want);
}

// AnotherID carries the right A record, yet it must still be rejected for its ID alone. The last
// lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DNSProbeAnswers,
    ::testing::Values(
        DNSProbeCase{"AnARecord", [](const DNSBytes& q) { return answerWith(q, kResolved); }, kResolved, ""},
        DNSProbeCase{"AnotherID", [](const DNSBytes& q) { return answerWith(q, kResolved, 1); }, std::nullopt,
                     "DNS 响应 ID 不匹配"},
        DNSProbeCase{"OnlyACNAME",
                     [](const DNSBytes& q) {
                       // The reply is hand-built under the query's own ID, so that the only thing
                       // that can fail it is the absence of an A record.
                       DNSBytes out = testing::dnsHeader(dnsID(q), 0x8180, 1, 1);
                       testing::putQuestion(out, kAsked, kDNSTypeA);
                       // A record of type 5 (the case name calls it a CNAME) whose data is a
                       // one-label name, so the answer holds no type-A record at all.
                       testing::putRecord(out, 5, {3, 'c', 'd', 'n', 0});
                       return std::optional<DNSBytes>(out);
                     },
                     std::nullopt, "DNS 响应不含 A 记录"},
        DNSProbeCase{"Silence", [](const DNSBytes&) { return std::optional<DNSBytes>(); }, std::nullopt,
                     "read udp 127.0.0.1:%d: i/o timeout"}),
    [](const ::testing::TestParamInfo<DNSProbeCase>& info) { return std::string(info.param.name); });

// The lower bound shows the probe waits its whole limit rather than giving up early. The 3 s upper
// bound only catches a probe that ignores the limit entirely.
TEST(DNSProbe, ASilentListenerFailsAtTheLimitNotBefore) {
  StubDNSServer stub([](const DNSBytes&) { return std::optional<DNSBytes>(); });
  const auto before = std::chrono::steady_clock::now();
  const contracts::Result<IPv4> got = test::RunCoro(dnsProbe(kStubAt, stub.port(), kAsked, 400ms));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(got.ok());
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s);
}

// vmUp and vmDown are sums over the per-guest stats: 100 + 5 = 105 and 2000 + 7 = 2007. So the
// first argument of add feeds vmUp and the second feeds vmDown.
TEST(GatewayDiag, CopiesTheCountersTheForwardStateTheIndexAndTheVMSums) {
  testing::GatewayHarness h;
  h.gateway->diag.pkts = 3;
  h.gateway->diag.dnsReply = 4;
  h.gateway->diag.nodeDown = 5;
  h.gateway->diag.tcpNoNode = 6;
  h.gateway->statFor("192.168.170.10")->add(100, 2000);
  h.gateway->statFor("192.168.170.11")->add(5, 7);
  // The three arguments come back, in this order, as fwdOK, fwdOpenInfo and fwdState.
  h.gateway->setFwdSnapshot(true, "ok", "Enabled");

  const Diag d = h.gateway->Diag();
  EXPECT_EQ(d.pkts, 3);
  EXPECT_EQ(d.dnsReply, 4);
  EXPECT_EQ(d.nodeDown, 5);
  EXPECT_EQ(d.tcpNoNode, 6);
  // Nothing here touches vmOut, so it keeps its zero.
  EXPECT_EQ(d.vmOut, 0);
  EXPECT_EQ(d.vmUp, 105);
  EXPECT_EQ(d.vmDown, 2007);
  EXPECT_EQ(d.ifIdx, testing::kIfIdx);
  EXPECT_TRUE(d.fwdOK);
  EXPECT_EQ(d.fwdOpenInfo, "ok");
  EXPECT_EQ(d.fwdState, "Enabled");
}

// With a 5 ms tick the loop logs several times quickly. Stopping the gateway must end the
// coroutine, and since it is the only work on io, run() then returns on the runner thread.
TEST(DiagLoop, LogsTheLongTextOnEachTickUntilTheRunStops) {
  testing::GatewayHarness h;
  h.gateway->diag.tcpRedirect = 9;
  asio::io_context io;
  asio::co_spawn(io, Gateway::diagLoop(h.gateway, 5ms), asio::detached);
  std::thread runner([&] { io.run(); });
  // eventually polls until the harness has captured at least three lines or gives up.
  EXPECT_TRUE(testing::eventually([&] { return h.lines().size() >= 3; }));
  h.gateway->FireStopForTest();
  runner.join();  // run() returns: the loop ended
  const std::vector<std::string> lines = h.lines();
  ASSERT_GE(lines.size(), 3u);
  // No counter changes between ticks, so every logged line must equal the prefix plus the final
  // Diag().String().
  for (const std::string& line : lines) EXPECT_EQ(line, "打点：" + h.gateway->Diag().String());
  EXPECT_NE(lines[0].find("TCP重定向=9（"), std::string::npos) << lines[0];
}

TEST(DiagLoop, EndsAtOnceWhenStoppedWhileWaitingAndLogsNothing) {
  testing::GatewayHarness h;
  // stoppedWhileWaiting returns how long the loop took to end after the stop. Staying under 5 s
  // against a 10 s tick shows the stop cuts the wait short, and since no lines appear, nothing is
  // logged before the first tick.
  EXPECT_LT(testing::stoppedWhileWaiting(*h.gateway, Gateway::diagLoop(h.gateway)), 5s);  // 10 s ticks
  EXPECT_TRUE(h.lines().empty());
}

// A fresh gateway and one with only the packet path set up must both answer at once with every
// check false, the fixed Detail text, an empty Summary and a timestamp taken during the call.
TEST(GatewayProbe, AGatewayThatDoesNotRunAnswersNotRunningWithoutAsking) {
  StubDNSServer stub([](const DNSBytes& q) { return answerWith(q, kResolved); });
  // Never started, and set up for the packet path only: neither runs.
  testing::GatewayHarness h;
  for (const std::shared_ptr<Gateway>& gateway : {Gateway::New(), h.gateway}) {
    // A nonzero DNS reply counter must still not turn into a DNS verdict while the gateway is not
    // running.
    gateway->diag.dnsReply = 1;
    const auto before = std::chrono::system_clock::now();
    const ProbeResult got = gateway->Probe();
    EXPECT_FALSE(got.Ready || got.DNSCheck || got.UpstreamCheck || got.TrafficCheck || got.GatewayReady ||
                 got.Forwarding);
    EXPECT_EQ(got.Detail, "网关未运行") << "no traffic verdicts";
    EXPECT_EQ(got.Summary, "");
    EXPECT_GE(got.At, before);
    EXPECT_LE(got.At, std::chrono::system_clock::now());
  }
  // Nothing reached the stub, for either gateway.
  EXPECT_EQ(stub.queries(), 0);
}

}  // namespace
}  // namespace talvex::vmgw
