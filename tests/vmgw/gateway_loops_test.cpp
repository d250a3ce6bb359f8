// The receive loops on their own threads, the drop loop, the prune loop on an io_context, and the
// per-packet crash guard.
#include <chrono>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contracts/format.hpp"
#include "diag_names.hpp"
#include "gateway_log.hpp"
#include "gateway_harness.hpp"
#include "packet_builder.hpp"
#include "platform/system_error.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

std::vector<std::uint8_t> guestSyn(std::uint16_t srcPort, IPv4 src = testing::kGuest) {
  testing::TCPSpec s;
  s.src = src;
  s.dst = testing::kOutside;
  s.srcPort = srcPort;
  s.dstPort = 443;
  return testing::tcpPacket(s);
}

// Waits until `done` holds, for at most 30 seconds: a crash record walks the stack, which takes a
// second and more under Wine, and much more while the rest of the Wine suite runs beside it.
std::string closedText() { return platform::SystemErrorText(test::kDiverterClosedError); }

// Builds two packets: the first is inbound with interface index 11, and the second is outbound
// with 12. The expected lastIfIdx of 11 and lastDir of 1 show that only the first packet's address
// facts are kept. Both packets are still counted and redirected.
TEST(DivertLoop, HandsEveryPacketOnAndTakesFirstPacketFactsOnce) {
  testing::GatewayHarness h;
  std::vector<std::uint8_t> first = testing::capturedRecord(/*inbound=*/true);
  // Overwrites the interface index in the captured address record, so the two packets' facts can
  // be told apart in the counters.
  putAddrUint32(first, kAddrIfIdxOffset, 11);
  std::vector<std::uint8_t> second = testing::capturedRecord(/*inbound=*/false);
  putAddrUint32(second, kAddrIfIdxOffset, 12);
  // Both packets are queued before the loop's thread starts, so its first two receives return at
  // once.
  h.diverter->Push(h.net, guestSyn(40000), first);
  h.diverter->Push(h.net, guestSyn(40001), second);
  // The loop runs on its own thread and blocks in the diverter's receive until the handle is
  // closed or the receive fails.
  std::thread loop(&Gateway::divertLoop, h.gateway, kLayerNetwork, h.net);
  // Waits on the diverter's sends rather than the counters: two sends mean the loop finished its
  // work on each packet.
  ASSERT_TRUE(eventually([&] { return h.diverter->SendCount() == 2; }, 30s));
  // Stop is fired before Close, so the failing receive counts as part of a stop and is not logged.
  // Closing without a stop is logged instead, as the ClosedWithoutStop case below shows.
  h.gateway->FireStopForTest();
  h.diverter->Close(h.net);
  loop.join();

  // Both packets were guest TCP SYNs with a route, so each of pkts, vmOut, tcpRedirect and redirOK
  // counts two.
  testing::expectCounters(h.gateway->diag, {{"pkts", 2}, {"vmOut", 2}, {"tcpRedirect", 2}, {"redirOK", 2},
                                            {"lastIfIdx", 11}, {"lastDir", 1}});
  EXPECT_TRUE(h.lines().empty()) << "a loop ended by the stop's close logs nothing";
}

// An outbound first record on the forward layer leaves lastDir at 0. With no index written into
// the record, lastIfIdx is the 3 the default captured record carries. fwdIn counts the
// forward-layer receive.
TEST(DivertLoop, OutboundFirstPacketLeavesDirectionZero) {
  testing::GatewayHarness h;
  h.diverter->Push(h.fwd, guestSyn(40000), testing::capturedRecord(/*inbound=*/false));
  std::thread loop(&Gateway::divertLoop, h.gateway, kLayerNetworkForward, h.fwd);
  ASSERT_TRUE(eventually([&] { return h.diverter->SendCount() == 1; }, 30s));
  h.gateway->FireStopForTest();
  h.diverter->Close(h.fwd);
  loop.join();
  EXPECT_EQ(h.gateway->diag.lastDir.load(), 0);
  EXPECT_EQ(h.gateway->diag.lastIfIdx.load(), 3);
  EXPECT_EQ(h.gateway->diag.fwdIn.load(), 1);
  EXPECT_EQ(h.sent().size(), 1u) << "forward-layer packets leave through the network handle";
}

// Describes how the forward loop's receive ends and the text its exit line must carry.
struct EndCase {
  const char* name;
  bool close;               // else a receive failure
  std::uint32_t failure;    // the receive's system error
  std::string wantError;    // the loop's %v
};

class DivertLoopEnd : public ::testing::TestWithParam<EndCase> {};

// No packets are queued and no stop is fired, so the first receive ends the loop and join returns
// without a wait. Exactly one exit line is expected, with layer 1 and the case's error text.
TEST_P(DivertLoopEnd, ALoopEndedByAFailureLogsIt) {
  const EndCase& c = GetParam();
  testing::GatewayHarness h;
  std::thread loop(&Gateway::divertLoop, h.gateway, kLayerNetworkForward, h.fwd);
  if (c.close) {
    h.diverter->Close(h.fwd);
  } else {
    h.diverter->FailNextRecv(h.fwd, c.failure);
  }
  loop.join();
  EXPECT_THAT(h.lines(), ::testing::ElementsAre(contracts::Format(
                             "虚拟机网关：收包循环退出（层 %d）：%s；如反复出现，请检查 WinDivert 驱动是否被安全软件拦截", 1,
                             c.wantError)));
}

// A close yields the diverter's closed-error text, and a failure with code 31 yields the
// platform's text for that code. A failure with code 0 carries no system error, so the loop falls
// back to a fixed receive-failed message.
INSTANTIATE_TEST_SUITE_P(
    Ends, DivertLoopEnd,
    ::testing::Values(EndCase{"ClosedWithoutStop", true, 0, closedText()},
                      EndCase{"FailureWithSystemError", false, 31, platform::SystemErrorText(31)},
                      EndCase{"FailureWithoutSystemError", false, 0, "WinDivertRecv 失败"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Three packets are dropped and none is sent. Only the first, an IPv4 header with protocol 1, is
// logged. The identical second packet and the TCP SYN after it are not. Closing without a stop
// then logs the drop loop's exit with the closed-error text.
TEST(DropLoop, DropsEveryPacketAndLogsTheFirstOnce) {
  testing::GatewayHarness h;
  const std::vector<std::uint8_t> icmp = testing::ipv4Header(1, testing::kGuest, testing::kOutside, 8);
  h.diverter->Push(h.drop, icmp);
  h.diverter->Push(h.drop, icmp);
  h.diverter->Push(h.drop, guestSyn(40000));
  std::thread loop(&Gateway::dropLoop, h.gateway, h.drop);
  // fwdDrop counts each dropped packet, so 3 means every queued packet was taken.
  ASSERT_TRUE(eventually([&] { return h.gateway->diag.fwdDrop.load() == 3; }, 30s));
  h.diverter->Close(h.drop);
  loop.join();
  EXPECT_EQ(h.diverter->SendCount(), 0u);
  EXPECT_THAT(h.lines(),
              ::testing::ElementsAre(
                  "虚拟机网关：已丢弃出网包 192.168.170.10 → 127.0.0.80（IP 协议号 1，防止按宿主真实 IP 泄漏）",
                  "虚拟机网关：防泄漏丢弃循环退出：" + closedText()));
}

// The first packet is 40 bytes of 0x60; its high nibble says IP version 6, so it gets no log line.
// The IPv4 packet after it is dropped silently too, so only the very first packet is ever
// considered for the log. Stop before close ends the loop without an exit line.
TEST(DropLoop, FirstPacketNotIPv4IsNotLoggedAndStopEndsQuietly) {
  testing::GatewayHarness h;
  h.diverter->Push(h.drop, std::vector<std::uint8_t>(40, 0x60));
  h.diverter->Push(h.drop, testing::ipv4Header(1, testing::kGuest, testing::kOutside, 8));
  std::thread loop(&Gateway::dropLoop, h.gateway, h.drop);
  ASSERT_TRUE(eventually([&] { return h.gateway->diag.fwdDrop.load() == 2; }, 30s));
  h.gateway->FireStopForTest();
  h.diverter->Close(h.drop);
  loop.join();
  EXPECT_TRUE(h.lines().empty());
}

TEST(SafePacket, AFailingPacketIsRecordedUnderItsSiteAndTheLoopGoesOn) {
  const test::TempFolder folder("vmgw-crash");
  const std::string crashLog = test::Utf8Of(folder.path() / "crash.log");
  // Points the crash record at this test's temporary folder for the test's scope only.
  const test::ScopedEnvironment redirect("TALVEX_CRASH_LOG", crashLog);
  testing::GatewayHarness h;
  // Throws only for the no-node line, so any other line the gateway logs passes through.
  h.gateway->SetLogger([](const std::string& line) {
    if (line.find("没有可用出口节点") != std::string::npos) throw std::runtime_error("log sink blew up");
  });
  h.diverter->Push(h.net, guestSyn(40000, testing::kUnrouted), testing::capturedRecord());
  h.diverter->Push(h.net, guestSyn(40001), testing::capturedRecord());
  std::thread loop(&Gateway::divertLoop, h.gateway, kLayerNetwork, h.net);
  ASSERT_TRUE(eventually([&] { return h.diverter->SendCount() == 1; }, 30s));
  h.gateway->FireStopForTest();
  h.diverter->Close(h.net);
  loop.join();

  // pkts and vmOut count both packets, while tcpNoNode, tcpRedirect and redirOK split them one and
  // one. lastIfIdx 3 comes from the first packet's default record.
  testing::expectCounters(h.gateway->diag, {{"pkts", 2}, {"vmOut", 2}, {"tcpNoNode", 1}, {"tcpRedirect", 1},
                                            {"redirOK", 1}, {"lastIfIdx", 3}});
  const std::string log = test::ReadFile(crashLog);
  EXPECT_NE(log.find("位置: vmgw.onPacket"), std::string::npos) << log;
  EXPECT_NE(log.find("log sink blew up"), std::string::npos);
}

// The first flow is fed, the clock moves 601 s, then the second flow is fed. A prune then leaves
// only the fresh 40001 flow. The stop signal ends the coroutine, which lets io.run() return.
TEST(PruneLoop, PrunesOnEachTickAndEndsOnTheStopSignal) {
  testing::GatewayHarness h;
  h.feed(guestSyn(40000));
  h.advance(601s);
  h.feed(guestSyn(40001));
  asio::io_context io;
  // A 1 ms tick makes prunes come quickly. Detached, the coroutine lives until it returns on the
  // stop.
  asio::co_spawn(io, Gateway::pruneLoop(h.gateway, 1ms), asio::detached);
  std::thread runner([&] { io.run(); });
  ASSERT_TRUE(eventually([&] { return h.gateway->currentNAT()->size() == 1; }, 30s));
  h.gateway->FireStopForTest();
  runner.join();  // run() returns: the loop ended and nothing else is queued
  EXPECT_TRUE(h.gateway->currentNAT()->get(kProtoTCP, "192.168.170.10", 40001).has_value());
}

TEST(PruneLoop, EndsAtOnceWhenStoppedWhileWaiting) {
  testing::GatewayHarness h;
  // Uses the loop's default tick. Ending in under 5 s shows the stop cuts the wait short instead
  // of waiting out a tick.
  EXPECT_LT(testing::stoppedWhileWaiting(*h.gateway, Gateway::pruneLoop(h.gateway)), 5s);  // 30 s ticks
}

}  // namespace
}  // namespace talvex::vmgw
