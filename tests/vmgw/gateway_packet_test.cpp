// onPacket: each rule of the per-packet decision, with the counters it moves and what the
// in-memory diverter was asked to send.
#include "vmgw/gateway.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag_names.hpp"
#include "gateway_harness.hpp"
#include "packet_builder.hpp"
#include "vmgw/address_record.hpp"

namespace talvex::vmgw {
namespace {

using testing::Counts;
using testing::GatewayHarness;
using testing::TCPSpec;
using testing::checksumsValid;
using testing::expectCounters;
using testing::getBE16;
using testing::getBE32;
using testing::kDnsPort;
using testing::kGateway;
using testing::kGuest;
using testing::kIfIdx;
using testing::kNeighbour;
using testing::kOutside;
using testing::kTcpPort;
using testing::kUnrouted;
using testing::tcpPacket;
using testing::udpPacket;

// How the single packet the harness sent, if any, should look: passed back as it came, rewritten
// toward a gateway listener with a NAT entry, answered with a TCP reset, or not sent at all.
enum class Outcome { kUnchanged, kRedirected, kReset, kDropped };

// One row of the rule table: the bytes fed at a layer, the expected outcome, and the counters it
// moves. The last three fields are read only by the kRedirected branch of the test.
struct PacketCase {
  const char* name;
  int layer;
  std::vector<std::uint8_t> packet;
  Outcome outcome;
  Counts counters;
  std::uint16_t listener = 0;   // kRedirected: the port it is sent to
  IPv4 requested{};             // kRedirected: the destination kept in the NAT entry
  std::uint16_t requestedPort = 0;
};

// Every guest flow uses source port 40000. The NAT lookups and reply checks below depend on that
// fixed port.
TCPSpec guestTCP(IPv4 src, IPv4 dst, std::uint16_t dstPort, std::uint8_t flags) {
  TCPSpec s;
  s.src = src;
  s.dst = dst;
  s.srcPort = 40000;
  s.dstPort = dstPort;
  s.flags = flags;
  return s;
}

// A bare SYN from the fixed port 40000, the packet most rules are tested with.
std::vector<std::uint8_t> syn(IPv4 src, IPv4 dst, std::uint16_t port) {
  return tcpPacket(guestTCP(src, dst, port, kTCPFlagSYN));
}

std::vector<PacketCase> packetCases() {
  // Each malformed variant starts from a valid SYN, so it differs in one field only. Writing 0x65
  // to byte 0 makes the version 6 and keeps the 5-word header length.
  std::vector<std::uint8_t> version6 = syn(kGuest, kOutside, 443);
  version6[0] = 0x65;
  std::vector<std::uint8_t> tooShort = syn(kGuest, kOutside, 443);
  // 19 bytes is one short of the 20-byte minimum IPv4 header.
  tooShort.resize(19);
  std::vector<std::uint8_t> headerPastTotal = syn(kGuest, kOutside, 443);
  // Byte 3 is the low byte of the IPv4 total-length field.
  headerPastTotal[3] = 19;  // total length under the header length
  TCPSpec laterFragment = guestTCP(kGuest, kOutside, 443, kTCPFlagSYN);
  // In the IPv4 flags/offset field, offset units are 8 bytes, so this fragment starts at byte 128.
  // It carries no TCP header, and it is passed through unchanged.
  laterFragment.fragment = 0x0010;  // offset 16 units
  TCPSpec firstFragment = guestTCP(kGuest, kOutside, 443, kTCPFlagSYN);
  // 0x2000 is the more-fragments bit. With offset 0, the fragment still holds the TCP header, so
  // it is redirected like a whole SYN (case "8c first fragment").
  firstFragment.fragment = 0x2000;  // more fragments, offset 0
  // A SYN-ACK from the gateway address on a port that is not a listener's.
  TCPSpec fromOtherPort = guestTCP(kGateway, kGuest, 40000, kTCPFlagSYN | kTCPFlagACK);
  fromOtherPort.srcPort = 9999;
  // Comes from the TCP listener's port, but the harness's NAT table is new and empty, so no flow
  // matches and the packet passes through.
  TCPSpec listenerUnknownFlow = guestTCP(kGateway, kGuest, 40000, kTCPFlagSYN | kTCPFlagACK);
  listenerUnknownFlow.srcPort = kTcpPort;
  TCPSpec ackOnly = guestTCP(kGuest, kOutside, 443, kTCPFlagACK);
  TCPSpec rstOnly = guestTCP(kGuest, kOutside, 443, kTCPFlagRST);
  // 0x01 is the TCP FIN bit.
  TCPSpec finOnly = guestTCP(kGuest, kOutside, 443, 0x01);
  const Counts tcpRedirected = {{"vmOut", 1}, {"tcpRedirect", 1}, {"redirOK", 1}};

  // Each name begins with the number of the rule it exercises. Cases whose counts stay empty pass
  // through before the gateway counts them as guest output. Rule 8b and 8c together show that only
  // an ACK or FIN without an entry draws a reset, while a RST without an entry, or a segment too
  // short to read flags from, is redirected.
  return {
      {"1 not version 4", kLayerNetwork, version6, Outcome::kUnchanged, {}},
      {"1 shorter than a header", kLayerNetwork, tooShort, Outcome::kUnchanged, {}},
      {"1 header longer than the total length", kLayerNetwork, headerPastTotal, Outcome::kUnchanged, {}},
      {"1 later fragment", kLayerNetwork, tcpPacket(laterFragment), Outcome::kUnchanged, {}},
      {"1 ICMP", kLayerNetwork, testing::ipv4Header(1, kGuest, kOutside, 8), Outcome::kUnchanged, {}},
      {"2 forward layer, guest", kLayerNetworkForward, syn(kGuest, kOutside, 443), Outcome::kRedirected,
       {{"fwdIn", 1}, {"vmOut", 1}, {"tcpRedirect", 1}, {"redirOK", 1}}, kTcpPort, kOutside, 443},
      {"2 forward layer, gateway", kLayerNetworkForward, tcpPacket(fromOtherPort), Outcome::kUnchanged, {{"fwdOut", 1}}},
      {"3 gateway, other port", kLayerNetwork, tcpPacket(fromOtherPort), Outcome::kUnchanged, {}},
      {"3 listener, unknown flow", kLayerNetwork, tcpPacket(listenerUnknownFlow), Outcome::kUnchanged, {}},
      {"3 DNS listener, unknown flow", kLayerNetwork, udpPacket(kGateway, kGuest, kDnsPort, 40000), Outcome::kUnchanged, {}},
      {"4 source outside the subnet", kLayerNetwork, syn(kOutside, kGuest, 80), Outcome::kUnchanged, {}},
      {"5 guest to guest", kLayerNetwork, syn(kGuest, kNeighbour, 80), Outcome::kUnchanged, {}},
      {"6 to the TCP listener", kLayerNetwork, syn(kGuest, kGateway, kTcpPort), Outcome::kUnchanged, {}},
      {"6 to the DNS listener", kLayerNetwork, udpPacket(kGuest, kGateway, 40000, kDnsPort), Outcome::kUnchanged, {}},
      {"8a no route", kLayerNetwork, syn(kUnrouted, kOutside, 443), Outcome::kDropped, {{"vmOut", 1}, {"tcpNoNode", 1}}},
      {"8b ACK without NAT entry", kLayerNetwork, tcpPacket(ackOnly), Outcome::kReset, {{"vmOut", 1}, {"replyOK", 1}}},
      {"8b FIN without NAT entry", kLayerNetwork, tcpPacket(finOnly), Outcome::kReset, {{"vmOut", 1}, {"replyOK", 1}}},
      {"8c SYN", kLayerNetwork, syn(kGuest, kOutside, 443), Outcome::kRedirected, tcpRedirected, kTcpPort, kOutside, 443},
      {"8c RST without NAT entry", kLayerNetwork, tcpPacket(rstOnly), Outcome::kRedirected, tcpRedirected, kTcpPort,
       kOutside, 443},
      {"8c first fragment", kLayerNetwork, tcpPacket(firstFragment), Outcome::kRedirected, tcpRedirected, kTcpPort,
       kOutside, 443},
      {"8c gateway on another port", kLayerNetwork, syn(kGuest, kGateway, 8080), Outcome::kRedirected, tcpRedirected,
       kTcpPort, kGateway, 8080},
      {"8c too short for the flags", kLayerNetwork, testing::truncatedTCP(ackOnly, 12), Outcome::kRedirected,
       tcpRedirected, kTcpPort, kOutside, 443},
      {"9a DNS query", kLayerNetwork, udpPacket(kGuest, kOutside, 40000, 53), Outcome::kRedirected,
       {{"vmOut", 1}, {"dnsQuery", 1}, {"redirOK", 1}}, kDnsPort, kOutside, 53},
      {"9b UDP to port 123", kLayerNetwork, udpPacket(kGuest, kOutside, 40000, 123), Outcome::kDropped,
       {{"vmOut", 1}, {"udpDropped", 1}}},
  };
}

class OnPacket : public ::testing::TestWithParam<PacketCase> {};

// Each case gets a fresh harness, so the NAT table starts empty and at most one packet can have
// been sent.
TEST_P(OnPacket, DecidesByTheFirstRuleThatApplies) {
  const PacketCase& c = GetParam();
  GatewayHarness h;
  h.feed(c.packet, c.layer);

  expectCounters(h.gateway->diag, c.counters);
  const std::vector<test::DivertedPacket> sent = h.sent();
  if (c.outcome == Outcome::kDropped) {
    EXPECT_TRUE(sent.empty());
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  const test::DivertedPacket& out = sent[0];
  // The address record as captured, for comparing what the gateway sent with.
  const std::vector<std::uint8_t> captured = testing::capturedRecord();
  switch (c.outcome) {
    case Outcome::kUnchanged: {
      // A pass-through sends the original bytes. Of the record, only the loopback flag may change.
      EXPECT_EQ(out.bytes, c.packet);
      // Loopback cleared, direction and the rest as captured.
      std::vector<std::uint8_t> expected = captured;
      clearAddrLoopback(expected);
      EXPECT_EQ(out.addr, expected);
      break;
    }
    case Outcome::kRedirected: {
      // A redirect rewrites only the destination: the gateway address and the listener port. The
      // source stays the guest, both checksums must be recomputed, and the record is made inbound
      // on interface kIfIdx.
      const ParsedIPv4 ip = parseIPv4(out.bytes);
      ASSERT_TRUE(ip.ok);
      EXPECT_EQ(ip.dst, kGateway);
      EXPECT_EQ(l4DstPort(out.bytes, ip.hl), c.listener);
      EXPECT_EQ(ip.src, kGuest);
      EXPECT_TRUE(checksumsValid(out.bytes));
      EXPECT_TRUE(addrInbound(out.addr));
      EXPECT_EQ(out.addr[kAddrFlagsOffset] & kAddrFlagLoopback, 0);
      // The test expects bit 0x40 of the flags byte to survive the rewrite; its own message says
      // these bits are not the gateway's.
      EXPECT_EQ(out.addr[kAddrFlagsOffset] & 0x40, 0x40) << "bits not ours are kept";
      EXPECT_EQ(addrUint32(out.addr, kAddrIfIdxOffset), kIfIdx);
      const std::uint8_t proto = ip.proto;
      // The key is the guest's source address as text plus the fixed port 40000. The stored entry
      // keeps the requested destination so that replies can be rewritten back.
      const std::optional<natValue> entry = h.gateway->currentNAT()->get(proto, "192.168.170.10", 40000);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->fwdIP, kGateway);
      EXPECT_EQ(entry->fwdPort, c.listener);
      EXPECT_EQ(entry->replyIP, c.requested);
      EXPECT_EQ(entry->replyPort, c.requestedPort);
      break;
    }
    case Outcome::kReset: {
      const ParsedIPv4 ip = parseIPv4(out.bytes);
      ASSERT_TRUE(ip.ok);
      // The reset appears to come from the destination the guest asked for. Byte 13 of the TCP
      // header holds the flags.
      EXPECT_EQ(ip.src, kOutside);
      EXPECT_EQ(ip.dst, kGuest);
      EXPECT_NE(out.bytes[ip.hl + 13] & kTCPFlagRST, 0);
      // A reset creates no NAT entry.
      EXPECT_EQ(h.gateway->currentNAT()->size(), 0u);
      break;
    }
    case Outcome::kDropped:
      break;
  }
}

// gtest accepts only letters, digits and underscores in names, so every other character becomes
// '_'; for example "8c SYN" becomes "8c_SYN".
INSTANTIATE_TEST_SUITE_P(Rules, OnPacket, ::testing::ValuesIn(packetCases()),
                         [](const ::testing::TestParamInfo<PacketCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name)) {
                             // isalnum on a negative char is undefined, hence the cast to unsigned
                             // char.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// A full NAT round trip. The SYN stores the entry, and the listener's SYN-ACK from kTcpPort is
// rewritten so that it appears to come from kOutside:443 back to port 40000.
TEST(OnPacketNAT, SynThenListenerReplyComesBackFromTheRequestedDestination) {
  GatewayHarness h;
  h.feed(syn(kGuest, kOutside, 443));
  TCPSpec synAck = guestTCP(kGateway, kGuest, 40000, kTCPFlagSYN | kTCPFlagACK);
  synAck.srcPort = kTcpPort;
  // Fed with an outbound record, which is used to check that a reply keeps the direction and
  // interface it was captured with.
  h.feed(tcpPacket(synAck), kLayerNetwork, testing::capturedRecord(/*inbound=*/false));

  const std::vector<test::DivertedPacket> sent = h.sent();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<std::uint8_t>& reply = sent[1].bytes;
  const ParsedIPv4 ip = parseIPv4(reply);
  EXPECT_EQ(ip.src, kOutside);
  EXPECT_EQ(l4SrcPort(reply, ip.hl), 443);
  EXPECT_EQ(ip.dst, kGuest);
  EXPECT_EQ(l4DstPort(reply, ip.hl), 40000);
  EXPECT_TRUE(checksumsValid(reply));
  EXPECT_FALSE(addrInbound(sent[1].addr)) << "a reply keeps its direction";
  EXPECT_EQ(sent[1].addr[kAddrFlagsOffset] & kAddrFlagLoopback, 0);
  EXPECT_EQ(addrUint32(sent[1].addr, kAddrIfIdxOffset), 3u) << "a reply keeps its interface";
  expectCounters(h.gateway->diag, {{"vmOut", 1}, {"tcpRedirect", 1}, {"redirOK", 1}, {"tcpReply", 1}, {"replyOK", 1}});
}

TEST(OnPacketNAT, DnsReplyComesBackFromTheRequestedServer) {
  GatewayHarness h;
  h.feed(udpPacket(kGuest, kOutside, 40000, 53));
  // Fed with the default layer and record, like the query on the line above.
  h.feed(udpPacket(kGateway, kGuest, kDnsPort, 40000));

  const std::vector<test::DivertedPacket> sent = h.sent();
  ASSERT_EQ(sent.size(), 2u);
  const ParsedIPv4 ip = parseIPv4(sent[1].bytes);
  EXPECT_EQ(ip.src, kOutside);
  EXPECT_EQ(l4SrcPort(sent[1].bytes, ip.hl), 53);
  EXPECT_TRUE(checksumsValid(sent[1].bytes));
  expectCounters(h.gateway->diag, {{"vmOut", 1}, {"dnsQuery", 1}, {"redirOK", 1}, {"dnsReply", 1}, {"replyOK", 1}});
}

// Unlike case 8b, a bare ACK here has the entry the SYN made. It is redirected a second time, and
// no reset is sent.
TEST(OnPacketNAT, AckOfAKnownFlowIsRedirectedNotReset) {
  GatewayHarness h;
  h.feed(syn(kGuest, kOutside, 443));
  h.feed(tcpPacket(guestTCP(kGuest, kOutside, 443, kTCPFlagACK)));
  expectCounters(h.gateway->diag, {{"vmOut", 2}, {"tcpRedirect", 2}, {"redirOK", 2}});
}

// With the DNS listener itself on port 53, a query to the gateway's port 53 already targets the
// listener (rule 6). It passes through, creates no entry and is not counted in vmOut.
TEST(OnPacketNAT, DnsToTheGatewayOnPort53WhenTheListenerHasItGetsNoEntry) {
  auto diverter = std::make_shared<test::MemoryDiverter>();
  auto gateway = Gateway::New();
  const DivertHandle net = diverter->AddHandle();
  ASSERT_TRUE(gateway->SetPacketPathForTest(
      {"192.168.170.1", "192.168.170", kIfIdx, diverter, net, 0, 0, kTcpPort, 53, testing::twoExits(), {}}));
  std::vector<std::uint8_t> query = udpPacket(kGuest, kGateway, 40000, 53);
  std::vector<std::uint8_t> addr = testing::capturedRecord();
  gateway->onPacket(kLayerNetwork, query, addr);
  EXPECT_EQ(gateway->currentNAT()->size(), 0u);
  ASSERT_EQ(diverter->Sent(net).size(), 1u);
  EXPECT_EQ(gateway->diag.vmOut.load(), 0);
}

// With the harness built unbound, no send reaches the diverter. The counters still show each
// redirect, reply and reset that was attempted.
TEST(OnPacketUnbound, CountsFailedInjectionsAndSendsNothing) {
  GatewayHarness h(testing::twoExits(), /*bound=*/false);
  h.feed(syn(kGuest, kOutside, 443));
  TCPSpec synAck = guestTCP(kGateway, kGuest, 40000, kTCPFlagSYN | kTCPFlagACK);
  synAck.srcPort = kTcpPort;
  h.feed(tcpPacket(synAck));
  h.feed(tcpPacket(guestTCP(kGuest, kOutside, 443, kTCPFlagACK | 0x01)));  // known flow now: redirected
  h.feed(tcpPacket(guestTCP(testing::kOtherGuest, kOutside, 443, kTCPFlagACK)));  // reset, but nothing bound
  h.feed(syn(kGuest, kNeighbour, 80));  // pass-through, nowhere to go
  EXPECT_EQ(h.diverter->SendCount(), 0u);
  expectCounters(h.gateway->diag,
                 {{"vmOut", 3}, {"tcpRedirect", 2}, {"redirFail", 2}, {"tcpReply", 1}, {"replyFail", 1}});
}

// The redirect fails and so does the SYN-ACK reply; each failure moves its own counter and logs
// one line, in order.
TEST(OnPacketSendFailure, RedirectAndReplyFailuresAreCountedAndLogged) {
  GatewayHarness h;
  h.diverter->FailSends(2, 0);
  h.feed(syn(kGuest, kOutside, 443));
  TCPSpec synAck = guestTCP(kGateway, kGuest, 40000, kTCPFlagSYN | kTCPFlagACK);
  synAck.srcPort = kTcpPort;
  h.feed(tcpPacket(synAck));
  expectCounters(h.gateway->diag,
                 {{"vmOut", 1}, {"tcpRedirect", 1}, {"redirFail", 1}, {"tcpReply", 1}, {"replyFail", 1}});
  EXPECT_THAT(h.lines(), ::testing::ElementsAre("重定向注入失败: WinDivertSend 失败", "回程注入失败: WinDivertSend 失败"));
}

// A failed reset moves replyFail but not tcpReply, and writes no log line.
TEST(OnPacketSendFailure, FailedResetIsCountedNotLogged) {
  GatewayHarness h;
  h.diverter->FailSends(1, 0);
  h.feed(tcpPacket(guestTCP(kGuest, kOutside, 443, kTCPFlagACK)));
  expectCounters(h.gateway->diag, {{"vmOut", 1}, {"replyFail", 1}});
  EXPECT_TRUE(h.lines().empty());
}

TEST(OnPacketRecord, ShortRecordIsNotWrittenAndSendsNothing) {
  GatewayHarness h;
  std::vector<std::uint8_t> packet = syn(kGuest, kOutside, 443);
  // This record is shorter than the one the gateway writes. Filling it with 0x02 makes any write
  // visible in the comparison below.
  std::vector<std::uint8_t> addr(23, 0x02);
  h.gateway->onPacket(kLayerNetwork, packet, addr);
  EXPECT_EQ(addr, std::vector<std::uint8_t>(23, 0x02));
  EXPECT_EQ(h.diverter->SendCount(), 0u);
  // The wrapper sends nothing and reports nothing, so the redirect counts as made.
  expectCounters(h.gateway->diag, {{"vmOut", 1}, {"tcpRedirect", 1}, {"redirOK", 1}});
}

}  // namespace
}  // namespace talvex::vmgw
