/*
 * Exercises DivertCore, an in-process diverter that tests can drive without a driver. Open checks
 * the filter, layer and flags and hands out a fresh handle. Offer queues a packet with its address
 * record for the first open handle on that layer whose filter takes it. Recv returns the queued
 * packet, blocking while none waits. Close and CloseAll end the handles and wake any blocked Recv,
 * and CalcChecksums fills in IPv4 checksums.
 */
#include "vmgw/standin/divert_core.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <set>
#include <string>

#include "vmgw/address_record.hpp"
#include "vmgw/standin/errors.hpp"
#include "vmgw/standin/test_packets.hpp"

namespace talvex::vmgw::standin {
namespace {

using test::Ipv4;
using test::kTcp;
using test::kUdp;

using Record = std::array<std::uint8_t, kAddressRecordSize>;

// Starts from an all-zero record and sets only the interface index and the inbound flag, so the
// tests can compare the record Recv returns byte for byte with the one Offer was given.
Record inboundRecord(std::uint32_t ifIdx) {
  Record record{};
  putAddrUint32(record, kAddrIfIdxOffset, ifIdx);
  record[kAddrFlagsOffset] = kAddrFlagInbound;
  return record;
}

struct Received {
  bool ok = false;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> bytes;
  Record address{};
};

// The buffer starts at bufferLength bytes, which defaults to 65535, the largest IPv4 packet. It is
// then cut to the length read, or to nothing on failure, so comparisons only see what Recv wrote.
Received recv(DivertCore& core, DivertHandle handle, std::uint32_t bufferLength = 65535) {
  Received out;
  out.bytes.resize(bufferLength);
  std::uint32_t length = 0;
  out.ok = core.Recv(handle, out.bytes.data(), bufferLength, out.address.data(), &length, &out.error);
  out.bytes.resize(out.ok ? length : 0);
  return out;
}

// One set of Open arguments that must be refused; priority stays 0 in every case.
struct OpenRefusal {
  const char* name;
  const char* filter;
  int layer;
  std::uint64_t flags;
};

class DivertCoreOpen : public ::testing::TestWithParam<OpenRefusal> {};

TEST_P(DivertCoreOpen, RefusesWithInvalidParameter) {
  const OpenRefusal& c = GetParam();
  DivertCore core;
  std::uint32_t error = 0;
  EXPECT_EQ(core.Open(c.filter, c.layer, 0, c.flags, &error), kInvalidDivertHandle);
  EXPECT_EQ(error, kErrorInvalidParameter);
}

// The layers 0 and 1 are accepted elsewhere, so 2 and -1 fall outside them; "ip and" is an
// unfinished expression, and flag 1 is the one flag value refused here.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DivertCoreOpen,
    ::testing::Values(OpenRefusal{"BadFilter", "ip and", kLayerNetwork, 0},
                      OpenRefusal{"UnknownLayer", "ip", 2, 0},
                      OpenRefusal{"NegativeLayer", "ip", -1, 0},
                      OpenRefusal{"SniffFlag", "ip", kLayerNetwork, 1}),
    [](const ::testing::TestParamInfo<OpenRefusal>& info) { return std::string(info.param.name); });

// OpenChecked reports the refusal as a Result carrying a code and a detail, rather than the bare
// number Open writes.
TEST(DivertCore, OpenCheckedReportsTheFilterRefusal) {
  DivertCore core;
  auto handle = core.OpenChecked("ip and ip.TTL == 1", kLayerNetwork, 0, 0);
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error().code(), kCodeFilterSyntax);
  EXPECT_EQ(handle.error().detail(), 7);
}

// Opens alternate between layers 0 and 1, and handles are closed at i = 0, 3 and 6; the set
// catches any value that comes back again after its close.
TEST(DivertCore, HandlesAreDistinctAndNeverAFailedOpen) {
  DivertCore core;
  std::set<DivertHandle> seen;
  for (int i = 0; i < 8; ++i) {
    // A null systemError pointer is passed, and the opens are expected to succeed with it.
    const DivertHandle handle = core.Open("ip", i % 2, 0, 0, nullptr);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, kInvalidDivertHandle);
    EXPECT_TRUE(seen.insert(handle).second);
    if (i % 3 == 0) core.Close(handle);  // a closed handle's value is not handed out again
  }
}

// The udp-only handle is opened first, yet it cannot take TCP. "first" therefore gets the TCP
// packet ahead of "second", and the forward-layer handle only sees packets offered on its own
// layer.
TEST(DivertCore, FirstOpenHandleOfTheLayerWhoseFilterTakesItGetsThePacket) {
  DivertCore core;
  const DivertHandle udpOnly = core.Open("udp", kLayerNetwork, 0, 0, nullptr);
  const DivertHandle first = core.Open("ip", kLayerNetwork, 0, 0, nullptr);
  const DivertHandle second = core.Open("ip", kLayerNetwork, 0, 0, nullptr);
  const DivertHandle forward = core.Open("ip", kLayerNetworkForward, 0, 0, nullptr);
  const auto tcp = Ipv4({kTcp, "192.168.170.5", "203.0.113.10", 40000, 443});
  const Record record = inboundRecord(7);

  ASSERT_TRUE(core.Offer(kLayerNetwork, tcp, record));
  const Received got = recv(core, first);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, tcp);
  EXPECT_EQ(got.address, record);

  ASSERT_TRUE(core.Offer(kLayerNetworkForward, tcp, record));
  EXPECT_TRUE(recv(core, forward).ok);

  // Closing the first hands the next packet to the second; nothing reached the others.
  core.Close(first);
  ASSERT_TRUE(core.Offer(kLayerNetwork, tcp, record));
  EXPECT_TRUE(recv(core, second).ok);
  core.Close(second);
  // With both "ip" handles closed, no open handle on the layer takes TCP, so Offer returns false.
  // The UDP packet that follows reaches the udp-only handle.
  EXPECT_FALSE(core.Offer(kLayerNetwork, tcp, record));
  ASSERT_TRUE(core.Offer(kLayerNetwork, Ipv4({kUdp, "192.168.170.5", "203.0.113.10", 1, 53}), record));
  EXPECT_TRUE(recv(core, udpOnly).ok);
}

TEST(DivertCore, ReceiveCutsAPacketToTheBuffer) {
  DivertCore core;
  const DivertHandle handle = core.Open("ip", kLayerNetwork, 0, 0, nullptr);
  const auto tcp = Ipv4({kTcp, "192.168.170.5", "203.0.113.10", 40000, 443});
  ASSERT_TRUE(core.Offer(kLayerNetwork, tcp, inboundRecord(1)));
  // A 10-byte buffer still gives a successful Recv, holding the packet's first 10 bytes.
  const Received got = recv(core, handle, 10);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, std::vector<std::uint8_t>(tcp.begin(), tcp.begin() + 10));
}

TEST(DivertCore, ReceiveOnAHandleNotOpenFailsWithInvalidHandle) {
  DivertCore core;
  const DivertHandle handle = core.Open("ip", kLayerNetwork, 0, 0, nullptr);
  // A second Close of the same handle returns false.
  EXPECT_TRUE(core.Close(handle));
  EXPECT_FALSE(core.Close(handle));
  // A closed handle, 0 and kInvalidDivertHandle all fail the same way.
  for (DivertHandle h : {handle, DivertHandle{0}, kInvalidDivertHandle}) {
    const Received got = recv(core, h);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, kErrorInvalidHandle);
  }
}

TEST(DivertCore, CloseWakesABlockedReceive) {
  DivertCore core;
  const DivertHandle handle = core.Open("ip", kLayerNetwork, 0, 0, nullptr);
  std::promise<void> started;
  auto received = std::async(std::launch::async, [&] {
    started.set_value();
    return recv(core, handle);
  });
  started.get_future().wait();
  // The 50 ms wait timing out shows that Recv blocks while nothing is queued.
  EXPECT_EQ(received.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  core.Close(handle);
  ASSERT_EQ(received.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const Received got = received.get();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, kErrorOperationAborted);
}

TEST(DivertCore, CloseAllWakesEveryReceive) {
  DivertCore core;
  std::vector<std::future<Received>> receives;
  for (int layer : {kLayerNetwork, kLayerNetworkForward}) {
    const DivertHandle handle = core.Open("ip", layer, 0, 0, nullptr);
    // The handle is captured by value, because the loop variable changes before the threads read
    // it.
    receives.push_back(std::async(std::launch::async, [&core, handle] { return recv(core, handle); }));
  }
  core.CloseAll();
  for (auto& received : receives) {
    ASSERT_EQ(received.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(received.get().ok);
  }
}

TEST(DivertCore, ChecksumsAreTheStandInOnes) {
  DivertCore core;
  auto packet = Ipv4({kUdp, "192.168.170.5", "198.51.100.53", 40000, 53});
  ASSERT_TRUE(core.CalcChecksums(packet.data(), static_cast<std::uint32_t>(packet.size()), 0));
  // A correct IPv4 header sums to all ones.
  std::uint32_t sum = 0;
  // The 20-byte header is summed as big-endian 16-bit words, and the carries are folded back in. A
  // header with a correct checksum comes to 0xFFFF.
  for (std::size_t i = 0; i < 20; i += 2) sum += static_cast<std::uint32_t>(packet[i] << 8 | packet[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);
  // The first nibble, the version, is 1, not 4, so CalcChecksums refuses the buffer.
  std::uint8_t notIp[4] = {0x10, 0, 0, 0};
  EXPECT_FALSE(core.CalcChecksums(notIp, 4, 0));
}

}  // namespace
}  // namespace talvex::vmgw::standin
