// The subnet prefix and the three diversion filters.
#include "vmgw/filters.hpp"

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

constexpr IPv4 kGw{192, 168, 170, 1};

struct PrefixCase {
  const char* text;
  std::optional<SubnetPrefix> want;
};

class ParseSubnetPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ParseSubnetPrefix, TakesTheFirstThreeOctets) { EXPECT_EQ(parseSubnetPrefix(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Texts, ParseSubnetPrefix,
                         ::testing::Values(PrefixCase{"192.168.170", SubnetPrefix{192, 168, 170}},
                                           PrefixCase{"  192.168.170 \t", SubnetPrefix{192, 168, 170}},
                                           PrefixCase{"192.168.170.", SubnetPrefix{192, 168, 170}},
                                           PrefixCase{"192.168.170.77", SubnetPrefix{192, 168, 170}},
                                           PrefixCase{"10.0.0.x.y", SubnetPrefix{10, 0, 0}},
                                           PrefixCase{"192.168", std::nullopt}, PrefixCase{"", std::nullopt},
                                           PrefixCase{"192.168.256", std::nullopt},
                                           PrefixCase{"192.-1.170", std::nullopt},
                                           PrefixCase{"192..170", std::nullopt},
                                           PrefixCase{"192.168.17a", std::nullopt}));

TEST(SubnetBounds, LowAndHighInHostOrder) {
  const auto [low, high] = subnetBounds(SubnetPrefix{192, 168, 170});
  EXPECT_EQ(low, 3232279040u);
  EXPECT_EQ(high, 3232279295u);
}

TEST(Filters, TheThreeTexts) {
  const SubnetPrefix prefix{192, 168, 170};
  EXPECT_EQ(networkFilter(prefix, kGw, 7781, 5353),
            "((tcp or udp) and ip.SrcAddr >= 192.168.170.0 and ip.SrcAddr <= 192.168.170.255 and ip.SrcAddr != "
            "192.168.170.1) or (ip.SrcAddr == 192.168.170.1 and ip.DstAddr >= 192.168.170.0 and ip.DstAddr <= "
            "192.168.170.255 and ((tcp and tcp.SrcPort == 7781) or (udp and udp.SrcPort == 5353)))");
  EXPECT_EQ(forwardFilter(prefix, kGw),
            "ip and (tcp or udp) and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 and ip.SrcAddr != "
            "192.168.170.1 and (ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)");
  EXPECT_EQ(dropFilter(prefix, kGw, /*haveForwardHandle=*/false),
            "ip and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 and ip.SrcAddr != 192.168.170.1 and "
            "(ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)");
  EXPECT_EQ(dropFilter(prefix, kGw, /*haveForwardHandle=*/true),
            "ip and ip.Protocol != 6 and ip.Protocol != 17 and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 "
            "and ip.SrcAddr != 192.168.170.1 and (ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)");
}

TEST(Filters, EveryAcceptedFormOfTheSubnetGivesTheSameFilters) {
  const SubnetPrefix plain = *parseSubnetPrefix("192.168.170");
  for (const char* text : {" 192.168.170 ", "192.168.170.", "192.168.170.9", "192.168.170.0.0", "192.168.0170"}) {
    SCOPED_TRACE(text);
    const std::optional<SubnetPrefix> parsed = parseSubnetPrefix(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(networkFilter(*parsed, kGw, 7780, 53), networkFilter(plain, kGw, 7780, 53));
    EXPECT_EQ(forwardFilter(*parsed, kGw), forwardFilter(plain, kGw));
    EXPECT_EQ(dropFilter(*parsed, kGw, true), dropFilter(plain, kGw, true));
    EXPECT_EQ(dropFilter(*parsed, kGw, false), dropFilter(plain, kGw, false));
  }
}

}  // namespace
}  // namespace talvex::vmgw
