// The diverter layer's checks and texts, over the in-memory diverter.
#include "vmgw/wd_api.hpp"

#include <gtest/gtest.h>

#include "platform/system_error.hpp"
#include "support/memory_diverter.hpp"

namespace talvex::vmgw {
namespace {

// returned is the handle the diverter's next open gives back; systemError is the error code it
// reports, 0 meaning none.
struct OpenCase {
  const char* name;
  DivertHandle returned;
  std::uint32_t systemError;
};

class OpenHandleAtLayer : public ::testing::TestWithParam<OpenCase> {};

// Both 0 and kInvalidDivertHandle count as a failed open. The message names the filter and adds ":
// " and the system's text only when the error code is nonzero.
TEST_P(OpenHandleAtLayer, ZeroAndAllOnesAreFailedOpens) {
  const OpenCase& c = GetParam();
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const wdAPI api(diverter);
  diverter->FailNextOpen(c.returned, c.systemError);
  const auto opened = api.openHandleAtLayer("ip and tcp", kLayerNetworkForward);
  ASSERT_FALSE(opened.ok());
  const std::string want = c.systemError == 0
                               ? "WinDivertOpen 失败（filter=\"ip and tcp\"）"
                               : "WinDivertOpen 失败（filter=\"ip and tcp\"）: " + platform::SystemErrorText(c.systemError);
  EXPECT_EQ(opened.error().message(), want);
}

INSTANTIATE_TEST_SUITE_P(Handles, OpenHandleAtLayer,
                         ::testing::Values(OpenCase{"ZeroWithError", 0, 5}, OpenCase{"ZeroWithoutError", 0, 0},
                                           OpenCase{"AllOnesWithError", kInvalidDivertHandle, 87},
                                           OpenCase{"AllOnesWithoutError", kInvalidDivertHandle, 0}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// kLayerNetworkForward reaches the diverter as layer 1, with priority 0 and flags 0.
TEST(OpenHandleAtLayerCall, PassesFilterLayerPriorityZeroNoFlags) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const auto opened = wdAPI(diverter).openHandleAtLayer("udp", kLayerNetworkForward);
  ASSERT_TRUE(opened.ok());
  EXPECT_NE(*opened, 0u);
  ASSERT_EQ(diverter->Opens().size(), 1u);
  const test::OpenCall call = diverter->Opens()[0];
  EXPECT_EQ(call.filter, "udp");
  EXPECT_EQ(call.layer, 1);
  EXPECT_EQ(call.priority, 0);
  EXPECT_EQ(call.flags, 0u);
}

// Buffer sizes for a receive; the address record needs at least 24 bytes and the packet buffer at
// least one.
struct BufferCase {
  const char* name;
  std::size_t pkt;
  std::size_t addr;
};

class RecvPacketBuffers : public ::testing::TestWithParam<BufferCase> {};

// An empty packet buffer or an address buffer under 24 bytes fails with both sizes in the message,
// and the diverter is never asked.
TEST_P(RecvPacketBuffers, InvalidBuffersFailBeforeTheDiverter) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const DivertHandle h = diverter->AddHandle();
  diverter->Push(h, {1, 2, 3});
  std::vector<std::uint8_t> pkt(GetParam().pkt);
  std::vector<std::uint8_t> addr(GetParam().addr);
  const auto got = wdAPI(diverter).recvPacket(h, pkt, addr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "WinDivertRecv 缓冲区无效（pkt=" + std::to_string(GetParam().pkt) +
                                       " addr=" + std::to_string(GetParam().addr) + "）");
  // The queued packet is still there: nothing was received.
  std::vector<std::uint8_t> big(10);
  // Three-byte packet queued above; a valid pair of buffers then receives it, proving the failed
  // call left it queued.
  std::vector<std::uint8_t> full(24);
  EXPECT_EQ(*wdAPI(diverter).recvPacket(h, big, full), 3u);
}

INSTANTIATE_TEST_SUITE_P(Buffers, RecvPacketBuffers,
                         ::testing::Values(BufferCase{"EmptyPacket", 0, 24}, BufferCase{"Record23", 1500, 23},
                                           BufferCase{"Both", 0, 0}),
                         [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

// A 100-byte packet into a 40-byte buffer reports 40, and the 24-byte address record is copied
// whole.
TEST(RecvPacket, ReadsCappedAtTheBufferAndFailsWithTheSystemText) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const wdAPI api(diverter);
  const DivertHandle h = diverter->AddHandle();
  std::vector<std::uint8_t> record(24, 0);
  record[16] = 1;
  diverter->Push(h, std::vector<std::uint8_t>(100, 7), record);
  std::vector<std::uint8_t> pkt(40);
  std::vector<std::uint8_t> addr(24);
  EXPECT_EQ(*api.recvPacket(h, pkt, addr), 40u);
  EXPECT_EQ(addr, record);

  // With error code 0 the failure carries the layer's own text; with a nonzero code it carries
  // only the system's text.
  diverter->FailNextRecv(h, 0);
  EXPECT_EQ(api.recvPacket(h, pkt, addr).error().message(), "WinDivertRecv 失败");
  diverter->FailNextRecv(h, 31);
  EXPECT_EQ(api.recvPacket(h, pkt, addr).error().message(), platform::SystemErrorText(31));
}

// An empty packet or a 23-byte address still returns ok but nothing reaches the diverter; a
// 24-byte address sends once.
TEST(SendPacket, InvalidBuffersSendNothingAndReportNothing) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const wdAPI api(diverter);
  const DivertHandle h = diverter->AddHandle();
  const std::vector<std::uint8_t> pkt(20, 0x45);
  EXPECT_TRUE(api.sendPacket(h, {}, std::vector<std::uint8_t>(24)).ok());
  EXPECT_TRUE(api.sendPacket(h, pkt, std::vector<std::uint8_t>(23)).ok());
  EXPECT_EQ(diverter->SendCount(), 0u);
  EXPECT_TRUE(api.sendPacket(h, pkt, std::vector<std::uint8_t>(24)).ok());
  EXPECT_EQ(diverter->Sent(h).size(), 1u);
}

// As with receive, a zero error code gives the layer's own text and a nonzero one the system's.
TEST(SendPacket, FailureCarriesTheSystemTextOrItsOwn) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const wdAPI api(diverter);
  const DivertHandle h = diverter->AddHandle();
  const std::vector<std::uint8_t> pkt(20, 0x45);
  const std::vector<std::uint8_t> addr(24);
  diverter->FailSends(1, 0);
  EXPECT_EQ(api.sendPacket(h, pkt, addr).error().message(), "WinDivertSend 失败");
  diverter->FailSends(1, 1232);
  EXPECT_EQ(api.sendPacket(h, pkt, addr).error().message(), platform::SystemErrorText(1232));
}

// An empty packet is not passed on at all; any nonempty one is, and the diverter's result is not
// checked.
TEST(CalcChecksums, EmptyPacketIsNotHandedOn) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  wdAPI(diverter).calcChecksums({});
  EXPECT_EQ(diverter->CalcCalls(), 0);
  std::vector<std::uint8_t> junk(3, 0xFF);
  wdAPI(diverter).calcChecksums(junk);  // the diverter's refusal is ignored
  EXPECT_EQ(diverter->CalcCalls(), 1);
}

// closeHandle must make a receive on that handle return an error, whether the receiver is already
// blocked or arrives after the close, and mark the handle closed.
TEST(CloseHandle, WakesABlockedReceive) {
  const auto diverter = std::make_shared<test::MemoryDiverter>();
  const wdAPI api(diverter);
  const DivertHandle h = diverter->AddHandle();
  std::thread receiver([&] {
    std::vector<std::uint8_t> pkt(64);
    std::vector<std::uint8_t> addr(24);
    EXPECT_FALSE(api.recvPacket(h, pkt, addr).ok());
  });
  api.closeHandle(h);
  receiver.join();
  EXPECT_TRUE(diverter->Closed(h));
}

// A default-constructed wdAPI has no diverter: open, receive and send fail with the layer's own
// texts, and calcChecksums and closeHandle simply return.
TEST(Unbound, EveryCallFailsOrDoesNothing) {
  const wdAPI api;
  EXPECT_FALSE(api.bound());
  EXPECT_EQ(api.openHandleAtLayer("ip", 0).error().message(), "WinDivertOpen 失败（filter=\"ip\"）");
  std::vector<std::uint8_t> pkt(20);
  std::vector<std::uint8_t> addr(24);
  EXPECT_EQ(api.recvPacket(1, pkt, addr).error().message(), "WinDivertRecv 失败");
  EXPECT_EQ(api.sendPacket(1, pkt, addr).error().message(), "WinDivertSend 失败");
  api.calcChecksums(pkt);
  api.closeHandle(1);
}

}  // namespace
}  // namespace talvex::vmgw
