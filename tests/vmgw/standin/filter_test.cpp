/*
 * Checks Filter::Parse and Filter::Matches against the gateway's four filter texts and a set of
 * smaller expressions, using raw packets from the test packet builder. The first suite parses each
 * text, which must succeed, and compares Matches on one packet with the expected answer. The
 * second suite feeds text outside the accepted grammar and expects a syntax error whose detail,
 * and whose message after "位置", give the byte offset where parsing stopped. Two plain tests
 * confirm that all four gateway filters parse and that a very long or-chain is refused.
 */
#include "vmgw/standin/filter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vmgw/standin/errors.hpp"
#include "vmgw/standin/test_packets.hpp"

namespace talvex::vmgw::standin {
namespace {

using test::Ipv4;
using test::Ipv4Spec;
using test::kIcmp;
using test::kTcp;
using test::kUdp;

// The gateway's filters for the subnet 192.168.170 with the gateway at .1, TCP port 7780, DNS 53.
const char kNetworkFilter[] =
    "((tcp or udp) and ip.SrcAddr >= 192.168.170.0 and ip.SrcAddr <= 192.168.170.255 and ip.SrcAddr != "
    "192.168.170.1) or (ip.SrcAddr == 192.168.170.1 and ip.DstAddr >= 192.168.170.0 and ip.DstAddr <= "
    "192.168.170.255 and ((tcp and tcp.SrcPort == 7780) or (udp and udp.SrcPort == 53)))";
// Guest sources in the subnet other than the gateway, going to any destination outside the subnet,
// TCP or UDP only; the bounds are decimal while the gateway is dotted, so the parser must accept
// both forms in one text.
const char kForwardFilter[] =
    "ip and (tcp or udp) and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 and ip.SrcAddr != "
    "192.168.170.1 and (ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)";
// Same address test as the forward filter but with no protocol condition, so ICMP and any other
// IPv4 protocol from a guest to the outside match too.
const char kDropAllFilter[] =
    "ip and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 and ip.SrcAddr != 192.168.170.1 and "
    "(ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)";
// Protocol numbers 6 and 17 are kTcp and kUdp, so only the guest-to-outside traffic the forward
// filter leaves out is matched.
const char kDropOthersFilter[] =
    "ip and ip.Protocol != 6 and ip.Protocol != 17 and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= "
    "3232279295 and ip.SrcAddr != 192.168.170.1 and (ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)";

// One match case; name becomes the test's suffix, so it must be unique and a valid identifier.
struct MatchCase {
  const char* name;
  const char* filter;
  std::vector<std::uint8_t> packet;
  bool matches;
};

class FilterMatch : public ::testing::TestWithParam<MatchCase> {};

// ASSERT stops the case on a parse failure and prints the parser's message, so a grammar
// regression shows as that message rather than as a wrong match.
TEST_P(FilterMatch, TakesExactlyThePacketsItNames) {
  const MatchCase& c = GetParam();
  auto filter = Filter::Parse(c.filter);
  ASSERT_TRUE(filter.ok()) << filter.error().message();
  EXPECT_EQ(filter->Matches(c.packet), c.matches);
}

// Guest TCP going out of the subnet; shared by four cases so the same packet is seen by each
// gateway filter, matching all but the drop-others one.
const Ipv4Spec kGuestTcpOut{kTcp, "192.168.170.5", "203.0.113.10", 40000, 443};

// Cases worth tracing: NetworkTruncatedTcp and NetworkLaterFragment are false although the first
// branch needs only "tcp" and addresses, so "tcp" is false without a whole TCP header or on a
// fragment with nonzero offset (185 units is 1480 bytes in). AndBindsTighter is true only because
// it reads as tcp or (udp and ip.Protocol == 1). DecimalEqualsDotted: 10<<24 | 2 = 167772162.
// TcpOnIpv6 shows that "tcp" and its ports work after an IPv6 header, while IpFieldOnIpv6 shows
// that ip.* fields do not.
INSTANTIATE_TEST_SUITE_P(
    GatewayFilters, FilterMatch,
    ::testing::Values(
        MatchCase{"NetworkGuestTcpOut", kNetworkFilter, Ipv4(kGuestTcpOut), true},
        MatchCase{"NetworkGuestUdpOut", kNetworkFilter, Ipv4({kUdp, "192.168.170.5", "198.51.100.53", 40000, 53}), true},
        MatchCase{"NetworkGuestToGatewayListener", kNetworkFilter, Ipv4({kTcp, "192.168.170.5", "192.168.170.1", 40000, 7780}), true},
        MatchCase{"NetworkGuestLastAddress", kNetworkFilter, Ipv4({kTcp, "192.168.170.255", "203.0.113.10", 1, 2}), true},
        MatchCase{"NetworkGuestIcmp", kNetworkFilter, Ipv4({kIcmp, "192.168.170.5", "203.0.113.10"}), false},
        MatchCase{"NetworkOtherSubnet", kNetworkFilter, Ipv4({kTcp, "192.168.171.5", "203.0.113.10", 1, 2}), false},
        MatchCase{"NetworkListenerReply", kNetworkFilter, Ipv4({kTcp, "192.168.170.1", "192.168.170.5", 7780, 40000}), true},
        MatchCase{"NetworkDnsReply", kNetworkFilter, Ipv4({kUdp, "192.168.170.1", "192.168.170.5", 53, 40000}), true},
        MatchCase{"NetworkGatewayOtherTcpPort", kNetworkFilter, Ipv4({kTcp, "192.168.170.1", "192.168.170.5", 7781, 40000}), false},
        MatchCase{"NetworkGatewayUdpFromTcpPort", kNetworkFilter, Ipv4({kUdp, "192.168.170.1", "192.168.170.5", 7780, 40000}), false},
        MatchCase{"NetworkGatewayOutsideSubnet", kNetworkFilter, Ipv4({kTcp, "192.168.170.1", "203.0.113.10", 7780, 1}), false},
        MatchCase{"NetworkIpv6", kNetworkFilter, test::Ipv6Tcp(), false},
        MatchCase{"NetworkTruncatedTcp", kNetworkFilter, Ipv4({kTcp, "192.168.170.5", "203.0.113.10", 0, 0, 0, true}), false},
        MatchCase{"NetworkLaterFragment", kNetworkFilter, Ipv4({kTcp, "192.168.170.5", "203.0.113.10", 1, 2, 185}), false},
        MatchCase{"ForwardGuestTcpOut", kForwardFilter, Ipv4(kGuestTcpOut), true},
        MatchCase{"ForwardGuestUdpOut", kForwardFilter, Ipv4({kUdp, "192.168.170.5", "198.51.100.53", 40000, 53}), true},
        MatchCase{"ForwardGuestToGuest", kForwardFilter, Ipv4({kTcp, "192.168.170.5", "192.168.170.9", 1, 2}), false},
        MatchCase{"ForwardBelowSubnet", kForwardFilter, Ipv4({kTcp, "192.168.170.5", "192.168.169.255", 1, 2}), true},
        MatchCase{"ForwardGateway", kForwardFilter, Ipv4({kTcp, "192.168.170.1", "203.0.113.10", 1, 2}), false},
        MatchCase{"ForwardIcmp", kForwardFilter, Ipv4({kIcmp, "192.168.170.5", "203.0.113.10"}), false},
        MatchCase{"DropAllTcp", kDropAllFilter, Ipv4(kGuestTcpOut), true},
        MatchCase{"DropAllIcmp", kDropAllFilter, Ipv4({kIcmp, "192.168.170.5", "203.0.113.10"}), true},
        MatchCase{"DropAllInsideSubnet", kDropAllFilter, Ipv4({kIcmp, "192.168.170.5", "192.168.170.1"}), false},
        MatchCase{"DropOthersTcp", kDropOthersFilter, Ipv4(kGuestTcpOut), false},
        MatchCase{"DropOthersUdp", kDropOthersFilter, Ipv4({kUdp, "192.168.170.5", "203.0.113.10", 1, 2}), false},
        MatchCase{"DropOthersIcmp", kDropOthersFilter, Ipv4({kIcmp, "192.168.170.5", "203.0.113.10"}), true},
        MatchCase{"DropOthersIpv6", kDropOthersFilter, test::Ipv6Tcp(), false},
        // A field of a header the packet lacks is false, whichever way it is compared.
        MatchCase{"TcpFieldOnUdpNe", "tcp.SrcPort != 80", Ipv4({kUdp, "10.0.0.1", "10.0.0.2", 1, 2}), false},
        MatchCase{"UdpFieldOnTcpEq", "udp.DstPort == 2", Ipv4({kTcp, "10.0.0.1", "10.0.0.2", 1, 2}), false},
        MatchCase{"IpFieldOnIpv6", "ip.Protocol != 0", test::Ipv6Tcp(), false},
        MatchCase{"TcpOnIpv6", "tcp and tcp.DstPort == 7780", test::Ipv6Tcp(), true},
        MatchCase{"ProtocolIcmp", "ip.Protocol == 1", Ipv4({kIcmp, "10.0.0.1", "10.0.0.2"}), true},
        MatchCase{"TcpDstPortLt", "tcp.DstPort < 1024", Ipv4({kTcp, "10.0.0.1", "10.0.0.2", 5000, 443}), true},
        MatchCase{"UdpSrcPortGt", "udp.SrcPort > 5000", Ipv4({kUdp, "10.0.0.1", "10.0.0.2", 5000, 443}), false},
        MatchCase{"AndBindsTighter", "tcp or udp and ip.Protocol == 1", Ipv4({kTcp, "10.0.0.1", "10.0.0.2", 1, 2}), true},
        MatchCase{"CaseAndSpacing", "(TCP)OR(udp)AND Ip.DstAddr==10.0.0.2", Ipv4({kUdp, "10.0.0.1", "10.0.0.2", 1, 2}), true},
        MatchCase{"DecimalEqualsDotted", "ip.DstAddr == 167772162", Ipv4({kUdp, "10.0.0.1", "10.0.0.2", 1, 2}), true},
        MatchCase{"EmptyPacket", "ip or tcp or udp", {}, false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// One refusal case; offset is the byte index of the token where parsing gave up, or the text's
// length when the text ran out early.
struct RefusalCase {
  const char* name;
  std::string filter;
  int offset;  // where the refusal points
};

class FilterRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The offset must be both the error's numeric detail and part of its message text, so callers can
// show and compute it the same way.
TEST_P(FilterRefusal, NamesWhereTheTextStopsMakingSense) {
  const RefusalCase& c = GetParam();
  auto filter = Filter::Parse(c.filter);
  ASSERT_FALSE(filter.ok());
  EXPECT_EQ(filter.error().code(), kCodeFilterSyntax);
  EXPECT_EQ(filter.error().detail(), c.offset) << filter.error().message();
  EXPECT_NE(filter.error().message().find("位置 " + std::to_string(c.offset)), std::string::npos)
      << filter.error().message();
}

// Offsets traced: "   " gives 3 and "ip and" gives 6, the end of the text; "tcp.SrcPort = 80"
// gives 12, the lone '='; "tcp == 1" gives 4, since a bare protocol cannot be compared; the value
// cases give the first digit of the value, e.g. 65536 at 15. TooDeep opens 65 parentheses and
// fails at index 64, the 65th, so nesting is limited to 64 levels.
INSTANTIATE_TEST_SUITE_P(
    OutsideTheSubset, FilterRefusal,
    ::testing::Values(
        RefusalCase{"Empty", "", 0},
        RefusalCase{"OnlyBlanks", "   ", 3},
        RefusalCase{"DanglingAnd", "ip and", 6},
        RefusalCase{"LeadingOr", "or ip", 0},
        RefusalCase{"UnknownField", "ip and ip.TTL == 5", 7},
        RefusalCase{"Ipv6Field", "ipv6.SrcAddr == 1", 0},
        RefusalCase{"Not", "not tcp", 0},
        RefusalCase{"Bang", "!tcp", 0},
        RefusalCase{"True", "true", 0},
        RefusalCase{"SymbolicAnd", "ip && tcp", 3},
        RefusalCase{"SingleEquals", "tcp.SrcPort = 80", 12},
        RefusalCase{"MissingOperator", "ip.SrcAddr", 10},
        RefusalCase{"MissingValue", "tcp.SrcPort ==", 14},
        RefusalCase{"ComparedProtocol", "tcp == 1", 4},
        RefusalCase{"PortTooLarge", "tcp.SrcPort == 65536", 15},
        RefusalCase{"ProtocolTooLarge", "ip.Protocol == 256", 15},
        RefusalCase{"AddressTooLarge", "ip.DstAddr == 4294967296", 14},
        RefusalCase{"ShortDotted", "ip.SrcAddr == 192.168.170", 14},
        RefusalCase{"OctetTooLarge", "ip.SrcAddr == 192.168.170.256", 14},
        RefusalCase{"DottedPort", "tcp.SrcPort == 1.2.3.4", 15},
        RefusalCase{"HexValue", "ip.SrcAddr >= 0x10", 14},
        RefusalCase{"UnclosedParenthesis", "(ip and tcp", 11},
        RefusalCase{"ExtraParenthesis", "ip)", 2},
        RefusalCase{"EmptyParentheses", "()", 1},
        RefusalCase{"TwoTests", "ip tcp", 3},
        RefusalCase{"QuotedText", "ip and \"tcp\"", 7},
        RefusalCase{"TooDeep", std::string(65, '(') + "ip" + std::string(65, ')'), 64}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Guards the exact texts the gateway uses, which the match suite checks only one packet at a time.
TEST(Filter, AcceptsTheGatewayFilters) {
  for (const char* text : {kNetworkFilter, kForwardFilter, kDropAllFilter, kDropOthersFilter}) {
    auto filter = Filter::Parse(text);
    EXPECT_TRUE(filter.ok()) << text << ": " << (filter.ok() ? "" : filter.error().message());
  }
}

// 5001 "ip" terms joined by "or"; the text is syntactically valid, so the refusal comes from a
// size limit, and only the error code is checked, not an offset.
TEST(Filter, RefusesAChainTooLongToMatchSafely) {
  std::string text = "ip";
  for (int i = 0; i < 5000; ++i) text += " or ip";
  auto filter = Filter::Parse(text);
  ASSERT_FALSE(filter.ok());
  EXPECT_EQ(filter.error().code(), kCodeFilterSyntax);
}

}  // namespace
}  // namespace talvex::vmgw::standin
