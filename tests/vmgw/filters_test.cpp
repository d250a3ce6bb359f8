// The subnet prefix and the three diversion filters.
#include "vmgw/filters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vmgw/standin/filter.hpp"

namespace talvex::vmgw {
namespace {

// This is the gateway's own address on the subnet. The filters never treat it as a guest source,
// and only traffic from it on the listener or DNS port counts as a reply.
constexpr IPv4 kGw{192, 168, 170, 1};

struct PrefixCase {
  const char* text;
  std::optional<SubnetPrefix> want;
};

class ParseSubnetPrefix : public ::testing::TestWithParam<PrefixCase> {};

// Parsing trims surrounding whitespace and keeps the first three dotted octets, ignoring anything
// after the third, even "x.y". It fails on fewer than three octets, an empty octet, a value over
// 255, a negative value, or a non-digit inside the third octet.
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

// The bounds are host-order integers. 192<<24 + 168<<16 + 170<<8 = 3221225472 + 11010048 + 43520 =
// 3232279040 for .0, and adding 255 gives 3232279295 for .255.
TEST(SubnetBounds, LowAndHighInHostOrder) {
  const auto [low, high] = subnetBounds(SubnetPrefix{192, 168, 170});
  EXPECT_EQ(low, 3232279040u);
  EXPECT_EQ(high, 3232279295u);
}

// The network filter takes guest TCP/UDP except from the gateway, plus the gateway's replies to
// the subnet from the TCP or DNS port. The forward filter takes guest TCP/UDP to addresses outside
// the subnet, written with numeric bounds. The drop filter takes the same traffic for any
// protocol, but when a forward handle exists it leaves protocols 6 and 17 to that handle.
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

// Every accepted spelling of the prefix, including "192.168.0170" and trailing octets, must yield
// byte-identical filter texts. Each text must also parse with standin::Filter::Parse, and the
// parser's message is shown when it fails.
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
    for (const std::string& filter : {networkFilter(*parsed, kGw, 7780, 53), forwardFilter(*parsed, kGw),
                                      dropFilter(*parsed, kGw, true), dropFilter(*parsed, kGw, false)}) {
      const auto read = standin::Filter::Parse(filter);
      EXPECT_TRUE(read.ok()) << filter << ": " << read.error().message();
    }
  }
}

// A packet as the filters see it: IPv4 with a protocol, addresses and (for TCP and UDP) ports.
standin::PacketFields fields(std::uint8_t protocol, IPv4 src, IPv4 dst, std::uint16_t srcPort = 0,
                             std::uint16_t dstPort = 0) {
  const auto number = [](const IPv4& a) {
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
  };
  standin::PacketFields f;
  f.ipv4 = true;
  // Only protocols 6 and 17 set the tcp and udp flags. ICMP (1) leaves both false, so any filter
  // requiring tcp or udp rejects it.
  f.tcp = protocol == 6;
  f.udp = protocol == 17;
  f.protocol = protocol;
  f.srcAddr = number(src);
  f.dstAddr = number(dst);
  f.srcPort = srcPort;
  f.dstPort = dstPort;
  return f;
}

struct TakeCase {
  const char* name;
  standin::PacketFields packet;
  bool network;
  bool forward;
  bool dropWithForward;
  bool dropAlone;
};

class FiltersTake : public ::testing::TestWithParam<TakeCase> {};

// Each packet is run against all four filter texts. A text that fails to parse is reported and
// counts as no match.
TEST_P(FiltersTake, EachFilterTakesWhatItsHandleIsFor) {
  const TakeCase& c = GetParam();
  const SubnetPrefix prefix{192, 168, 170};
  const auto take = [&](const std::string& text) {
    auto filter = standin::Filter::Parse(text);
    EXPECT_TRUE(filter.ok()) << text;
    return filter.ok() && filter->Matches(c.packet);
  };
  EXPECT_EQ(take(networkFilter(prefix, kGw, 7780, 53)), c.network);
  EXPECT_EQ(take(forwardFilter(prefix, kGw)), c.forward);
  EXPECT_EQ(take(dropFilter(prefix, kGw, true)), c.dropWithForward);
  EXPECT_EQ(take(dropFilter(prefix, kGw, false)), c.dropAlone);
}

constexpr IPv4 kGuestIP{192, 168, 170, 5};
constexpr IPv4 kOut{203, 0, 113, 10};

// Guest TCP or UDP going out is taken by the network and forward filters and by the drop filter
// used alone, but not by the drop filter with a forward handle. Guest ICMP going out reaches only
// the two drop filters. Traffic to the gateway, and its replies from 7780 or 53, match only the
// network filter. Port 22 and outside senders match nothing.
INSTANTIATE_TEST_SUITE_P(
    Packets, FiltersTake,
    ::testing::Values(TakeCase{"GuestTcpOut", fields(6, kGuestIP, kOut, 40000, 80), true, true, false, true},
                      TakeCase{"GuestUdpOut", fields(17, kGuestIP, kOut, 40000, 123), true, true, false, true},
                      TakeCase{"GuestIcmpOut", fields(1, kGuestIP, kOut), false, false, true, true},
                      TakeCase{"GuestTcpToGateway", fields(6, kGuestIP, kGw, 40000, 7780), true, false, false, false},
                      TakeCase{"ListenerReply", fields(6, kGw, kGuestIP, 7780, 40000), true, false, false, false},
                      TakeCase{"DnsReply", fields(17, kGw, kGuestIP, 53, 40000), true, false, false, false},
                      TakeCase{"GatewayOtherPort", fields(6, kGw, kGuestIP, 22, 40000), false, false, false, false},
                      TakeCase{"OutsideToGuest", fields(6, kOut, kGuestIP, 80, 40000), false, false, false, false}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::vmgw
