// The readiness probe's pieces without a gateway: the stopped answer, the check texts, the answer
// check of its DNS exchange and the traffic verdicts over a Diag.
#include "vmgw/probe_result.hpp"

#include <string>

#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "vmgw/dns_message.hpp"

namespace talvex::vmgw {
namespace {

using testing::dnsAnswerA;
using testing::dnsHeader;

// This is the planned-IP advice. The table expects it only where both checks passed, nothing moved
// and packets were dropped, either by fwdDrop or tcpNoNode. It ends with its own separator, so it
// is joined straight to the result's Detail.
const std::string kProbeTestAdvice =
    "虚拟机的包已到达网关，但其 IP 不是规划 IP（DHCP 预约未生效），流量被防泄漏丢弃。请将该虚拟机完全关机再开机（或在 VM "
    "内执行 ipconfig /release 和 ipconfig /renew）；若仍无网络，请检查该 VM 的网卡是否挂在我们指定的 VMnet 上；";
// In every row of the traffic table, this suffix appears exactly where TrafficCheck is expected
// false.
const std::string kProbeTestNoTraffic = "（缺少真实 VM 流量证据，请在虚拟机内打开网页后重试）";

TEST(ProbeResult, AStoppedGatewayAnswersWithFlagsOffAndNoSummary) {
  // 1,700,000,000 seconds past the epoch.
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  // Every flag is expected off, and At must be the given time unchanged.
  const ProbeResult r = notRunningProbe(at);
  EXPECT_FALSE(r.Ready || r.DNSCheck || r.UpstreamCheck || r.TrafficCheck || r.GatewayReady || r.Forwarding);
  EXPECT_EQ(r.Detail, "网关未运行");
  EXPECT_EQ(r.Summary, "");
  EXPECT_EQ(r.At, at);
}

TEST(ProbeResult, CheckTextsNameWhatHappened) {
  const contracts::Error timeout("i/o timeout");
  EXPECT_EQ(probeDNSFailedDetail(timeout), "DNS 中继探测失败：i/o timeout");
  EXPECT_EQ(probeUpstreamFailedDetail(timeout), "上游贯通失败：i/o timeout");
  // The address is written with port 443 appended.
  EXPECT_EQ(probeOKDetail({203, 0, 113, 9}), "DNS 解析 + 节点贯通成功（203.0.113.9:443）");
}

TEST(ProbeResult, QueryIDIsTheLow16BitsOfUnixNanoseconds) {
  // In nanoseconds, 0x1234'5678'9ABC has low 16 bits of 0x9ABC. A coarser clock truncates the
  // value first, so the low bits can differ.
  const auto at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(0x1234'5678'9ABCLL)));
  // The system clock may count in coarser units than nanoseconds; the ID follows what it holds.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  EXPECT_EQ(probeQueryID(at), static_cast<std::uint16_t>(nanos & 0xFFFF));
}

TEST(ProbeResult, AnswerCheckWantsTheIDThenAnARecord) {
  struct Case {
    const char* name;
    DNSBytes answer;
    // When set, this is the exact error message expected.
    const char* error;  // null: the address
  };
  // The expected ID is 0x4242. A single byte cannot hold the 16-bit ID, and the test expects that
  // short answer to be reported as an ID mismatch.
  const Case cases[] = {
      {"A record", dnsAnswerA(0x4242, "www.example.com", {203, 0, 113, 80}), nullptr},
      {"ID differs", dnsAnswerA(0x4243, "www.example.com", {203, 0, 113, 80}), "DNS 响应 ID 不匹配"},
      {"no A record", dnsHeader(0x4242, 0x8180, 0, 0), "DNS 响应不含 A 记录"},
      {"one byte", DNSBytes{0x42}, "DNS 响应 ID 不匹配"},
  };
  for (const Case& c : cases) {
    const auto got = probeAnswerAddress(0x4242, c.answer);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << c.name;
      EXPECT_EQ(*got, (IPv4{203, 0, 113, 80})) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
}

// The first four fields are inputs to withTraffic; the rest are the verdicts and Detail parts
// expected back.
struct ProbeTrafficCase {
  const char* name;
  bool dnsCheck;
  bool upstreamCheck;
  Diag diag;
  bool trafficCheck;
  bool gatewayReady;
  bool forwarding;
  bool ready;
  bool advice;     // the planned-IP advice in front of Detail
  bool noTraffic;  // the missing-traffic advice at its end
};

// The last three counters default to zero, so most rows only name the five traffic counters.
Diag probeCounters(std::int64_t dnsReply, std::int64_t nodeUp, std::int64_t nodeDown, std::int64_t tcpRedirect,
              std::int64_t tcpAccepted, std::int64_t fwdIn = 0, std::int64_t fwdDrop = 0, std::int64_t tcpNoNode = 0) {
  Diag d;
  d.dnsReply = dnsReply;
  d.nodeUp = nodeUp;
  d.nodeDown = nodeDown;
  d.tcpRedirect = tcpRedirect;
  d.tcpAccepted = tcpAccepted;
  d.fwdIn = fwdIn;
  d.fwdDrop = fwdDrop;
  d.tcpNoNode = tcpNoNode;
  return d;
}

// The rows show these patterns. TrafficCheck needs both dnsReply and node bytes (nodeDown alone
// suffices) and ignores the checks. GatewayReady is DNSCheck and UpstreamCheck. Forwarding needs
// GatewayReady plus any nonzero dnsReply, node, redirect or accept count, while fwdIn alone does
// not count. Ready is GatewayReady and TrafficCheck.
TEST(WithTraffic, DrawsTheVerdictsFromTheCounters) {
  const ProbeTrafficCase cases[] = {
      {"all good", true, true, probeCounters(3, 100, 200, 5, 5), true, true, true, true, false, false},
      {"only download bytes", true, true, probeCounters(3, 0, 200, 5, 5), true, true, true, true, false, false},
      // Guests asking the gateway on 53 move no dnsReply: not Ready, yet Forwarding.
      {"DNS to the gateway directly", true, true, probeCounters(0, 100, 200, 5, 5), false, true, true, false, false, true},
      {"DNS replies but no node bytes", true, true, probeCounters(3, 0, 0, 0, 0), false, true, true, false, false, true},
      {"only DNS replies moved", true, true, probeCounters(1, 0, 0, 0, 0), false, true, true, false, false, true},
      {"only accepts", true, true, probeCounters(0, 0, 0, 0, 1), false, true, true, false, false, true},
      {"no guest traffic", true, true, probeCounters(0, 0, 0, 0, 0), false, true, false, false, false, true},
      {"node check failed", true, false, probeCounters(3, 100, 200, 5, 5), true, false, false, false, false, false},
      {"DNS check failed", false, false, probeCounters(3, 100, 200, 5, 5), true, false, false, false, false, false},
      {"packets dropped as not planned", true, true, probeCounters(0, 0, 0, 0, 0, 9, 4, 0), false, true, false, false, true,
       true},
      {"packets dropped as unrouted", true, true, probeCounters(0, 0, 0, 0, 0, 9, 0, 2), false, true, false, false, true,
       true},
      {"dropped, but the checks failed", true, false, probeCounters(0, 0, 0, 0, 0, 9, 4, 0), false, false, false, false,
       false, true},
      {"dropped, but some redirected", true, true, probeCounters(0, 0, 0, 1, 0, 9, 4, 0), false, true, true, false, false,
       true},
      {"forward packets, none dropped", true, true, probeCounters(0, 0, 0, 0, 0, 9, 0, 0), false, true, false, false, false,
       true},
  };
  for (const ProbeTrafficCase& c : cases) {
    // Only the two check flags and Detail are set, so each verdict comes from withTraffic and the
    // counters.
    ProbeResult r;
    r.DNSCheck = c.dnsCheck;
    r.UpstreamCheck = c.upstreamCheck;
    r.Detail = "检查";
    const ProbeResult got = withTraffic(r, c.diag);
    EXPECT_EQ(got.TrafficCheck, c.trafficCheck) << c.name;
    EXPECT_EQ(got.GatewayReady, c.gatewayReady) << c.name;
    EXPECT_EQ(got.Forwarding, c.forwarding) << c.name;
    EXPECT_EQ(got.Ready, c.ready) << c.name;
    // The expected Detail is: optional advice, then the original Detail, the counter marker,
    // diag.String(), and the optional missing-traffic suffix.
    const std::string expected = (c.advice ? kProbeTestAdvice : "") + "检查；打点：" + c.diag.String() + (c.noTraffic ? kProbeTestNoTraffic : "");
    EXPECT_EQ(got.Detail, expected) << c.name;
    EXPECT_EQ(got.Summary, c.diag.Summary()) << c.name;
  }
}

TEST(WithTraffic, ComputesAfreshOverAStoredResult) {
  ProbeResult stored;
  stored.DNSCheck = true;
  stored.UpstreamCheck = true;
  stored.Detail = "DNS 解析 + 节点贯通成功（203.0.113.9:443）";
  // Both calls take the same stored result. If the first had written into stored, the second
  // Detail would carry two counter suffixes.
  const ProbeResult before = withTraffic(stored, probeCounters(0, 0, 0, 0, 0));
  const ProbeResult after = withTraffic(stored, probeCounters(2, 10, 10, 1, 1));
  EXPECT_FALSE(before.Ready);
  EXPECT_TRUE(after.Ready);
  // After is Ready, so the Detail carries neither advice nor the missing-traffic suffix.
  EXPECT_EQ(after.Detail, stored.Detail + "；打点：" + probeCounters(2, 10, 10, 1, 1).String());
}

}  // namespace
}  // namespace talvex::vmgw
