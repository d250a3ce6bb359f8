// The test-only set-up checks what the gateway's start checks, and inSubnet / sameIPv4.
#include "vmgw/gateway.hpp"

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

// The gateway IP needs all four octets, while the subnet needs three. Surrounding spaces on the IP
// and a trailing dot on the subnet are both accepted. A successful set-up leaves a NAT table in
// place.
TEST(SetPacketPathForTest, RejectsWhatStartRejects) {
  const auto gateway = Gateway::New();
  PacketPathSetup setup;
  setup.gwIP = "192.168.170";
  setup.subnet = "192.168.170";
  EXPECT_EQ(gateway->SetPacketPathForTest(setup).error().message(), "网关 IP 无效: \"192.168.170\"");
  setup.gwIP = "  192.168.170.1 ";
  setup.subnet = "192.168";
  EXPECT_EQ(gateway->SetPacketPathForTest(setup).error().message(), "虚拟机网段无效: \"192.168\"");
  setup.subnet = "192.168.170.";
  EXPECT_TRUE(gateway->SetPacketPathForTest(setup).ok());
  EXPECT_NE(gateway->currentNAT(), nullptr);
}

TEST(InSubnet, FirstThreeOctetsOnceThePrefixIsSet) {
  const auto gateway = Gateway::New();
  const std::uint8_t guest[] = {192, 168, 170, 10};
  const std::uint8_t mapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 170, 10};
  const std::uint8_t outside[] = {192, 168, 171, 10};
  EXPECT_FALSE(gateway->inSubnet(guest)) << "no prefix yet";
  PacketPathSetup setup;
  setup.gwIP = "192.168.170.1";
  setup.subnet = "192.168.170";
  ASSERT_TRUE(gateway->SetPacketPathForTest(setup).ok());
  EXPECT_TRUE(gateway->inSubnet(guest));
  EXPECT_TRUE(gateway->inSubnet(mapped));
  EXPECT_FALSE(gateway->inSubnet(outside));
  EXPECT_TRUE(sameIPv4(guest, mapped));
  EXPECT_FALSE(sameIPv4(guest, outside));
}

}  // namespace
}  // namespace talvex::vmgw
