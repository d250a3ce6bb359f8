// The reset answering a guest segment of a flow the gateway does not know, as sent through onPacket,
// and the builder's refusals.
#include <gtest/gtest.h>

#include "diag_names.hpp"
#include "gateway_harness.hpp"
#include "packet_builder.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {
namespace {

using testing::TCPSpec;
using testing::getBE16;
using testing::getBE32;

// One reset case; the want fields are the sequence, acknowledgement and flags the reset must carry
// for the segment built from the other fields.
struct ResetCase {
  const char* name;
  std::uint8_t flags;
  std::uint32_t seq;
  std::uint32_t ack;
  std::size_t payload;
  std::size_t ipOptions;
  std::uint32_t wantSeq;
  std::uint32_t wantAck;
  std::uint8_t wantFlags;
};

class SendTCPReset : public ::testing::TestWithParam<ResetCase> {};

// A guest segment to a flow the gateway does not know must yield exactly one reset, sent back with
// the segment's addresses and ports swapped.
TEST_P(SendTCPReset, AnswersTheSegmentFromItsDestination) {
  const ResetCase& c = GetParam();
  testing::GatewayHarness h;
  TCPSpec s;
  s.src = testing::kGuest;
  s.dst = testing::kOutside;
  s.srcPort = 40000;
  s.dstPort = 443;
  s.flags = c.flags;
  s.seq = c.seq;
  s.ack = c.ack;
  s.payload = c.payload;
  s.ipOptions = c.ipOptions;
  const std::vector<std::uint8_t> segment = testing::tcpPacket(s);
  h.feed(segment);

  const auto sent = h.sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<std::uint8_t>& r = sent[0].bytes;
  // The reset keeps the segment's IP header length, options included, and adds a bare 20-byte TCP
  // header with no payload.
  const std::size_t hl = 20 + c.ipOptions;
  ASSERT_EQ(r.size(), hl + 20);
  const ParsedIPv4 ip = parseIPv4(r);
  ASSERT_TRUE(ip.ok);
  EXPECT_EQ(ip.hl, hl);
  EXPECT_EQ(ip.src, testing::kOutside);
  EXPECT_EQ(ip.dst, testing::kGuest);
  EXPECT_EQ(getBE16(r, 2), hl + 20) << "total length";
  EXPECT_EQ(r[8], 64) << "TTL";
  EXPECT_EQ(getBE16(r, 4), 0x1234) << "identification as in the segment";
  EXPECT_TRUE(std::equal(r.begin() + 20, r.begin() + static_cast<long>(hl), segment.begin() + 20)) << "IP options";
  EXPECT_EQ(getBE16(r, hl), 443);
  EXPECT_EQ(getBE16(r, hl + 2), 40000);
  EXPECT_EQ(getBE32(r, hl + 4), c.wantSeq);
  EXPECT_EQ(getBE32(r, hl + 8), c.wantAck);
  EXPECT_EQ(r[hl + 12], 0x50);
  EXPECT_EQ(r[hl + 13], c.wantFlags);
  EXPECT_EQ(getBE16(r, hl + 14), 29200) << "window";
  EXPECT_EQ(getBE16(r, hl + 18), 7) << "urgent pointer";
  EXPECT_TRUE(testing::checksumsValid(r));
  // The reset is sent with the loopback flag cleared and the captured outbound direction
  // unchanged.
  EXPECT_EQ(sent[0].addr[kAddrFlagsOffset] & kAddrFlagLoopback, 0);
  EXPECT_FALSE(addrInbound(sent[0].addr)) << "the captured direction is kept";
  testing::expectCounters(h.gateway->diag, {{"vmOut", 1}, {"replyOK", 1}});
}

// With ACK set the reset's sequence is the segment's acknowledgement and only RST is set, payload
// or not. Without ACK it acknowledges seq plus payload, e.g. 5000 + 10 = 5010, and wraps:
// 0xFFFFFFF0 + 32 = 0x10 mod 2^32. Eight bytes of options give a 28-byte IP header.
INSTANTIATE_TEST_SUITE_P(
    Segments, SendTCPReset,
    ::testing::Values(
        ResetCase{"AckTakesItsAcknowledgementAsSequence", kTCPFlagACK, 5000, 777777, 0, 0, 777777, 777777, kTCPFlagRST},
        ResetCase{"AckWithPayloadStillOnlyRst", kTCPFlagACK | 0x08, 5000, 42, 100, 0, 42, 42, kTCPFlagRST},
        ResetCase{"NoAckAcknowledgesSequencePlusPayload", 0x01, 5000, 0, 10, 0, 5000, 5010, kTCPFlagRST | kTCPFlagACK},
        ResetCase{"AcknowledgementWrapsAround", 0x00, 0xFFFFFFF0u, 0, 32, 0, 0xFFFFFFF0u, 0x10, kTCPFlagRST | kTCPFlagACK},
        ResetCase{"IPOptionsAreKept", kTCPFlagACK, 1, 2, 5, 8, 2, 2, kTCPFlagRST}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// 16 bytes reach the flags at offset 13 but not the 20-byte header, so no reset is sent and only
// the vmOut counter moves.
TEST(SendTCPResetRefuses, SegmentShorterThanATCPHeaderGetsNothing) {
  testing::GatewayHarness h;
  TCPSpec s;
  s.src = testing::kGuest;
  s.dst = testing::kOutside;
  s.srcPort = 40000;
  s.dstPort = 443;
  s.flags = kTCPFlagACK;
  h.feed(testing::truncatedTCP(s, 16));  // flags byte present, header not whole
  EXPECT_TRUE(h.sent().empty());
  testing::expectCounters(h.gateway->diag, {{"vmOut", 1}});
}

// No reset answers a segment that is itself RST, a 19-byte TCP header, or a parse result that is
// not ok.
TEST(BuildTCPReset, NothingForRstOrShortOrInvalid) {
  TCPSpec s;
  s.src = testing::kGuest;
  s.dst = testing::kOutside;
  s.flags = kTCPFlagRST | kTCPFlagACK;
  const std::vector<std::uint8_t> rst = testing::tcpPacket(s);
  EXPECT_EQ(buildTCPReset(rst, parseIPv4(rst)).size, 0u);
  s.flags = kTCPFlagACK;
  const std::vector<std::uint8_t> shortSegment = testing::truncatedTCP(s, 19);
  EXPECT_EQ(buildTCPReset(shortSegment, parseIPv4(shortSegment)).size, 0u);
  EXPECT_EQ(buildTCPReset(shortSegment, ParsedIPv4{}).size, 0u);
}

// Data offset 0xF0 is 15 words, 60 bytes, past the segment's end, so payload length would be
// negative; it counts as 0 and the acknowledgement at 20 + 8 = 28 stays 9.
TEST(BuildTCPReset, NegativePayloadCountsAsNone) {
  TCPSpec s;
  s.src = testing::kGuest;
  s.dst = testing::kOutside;
  s.flags = 0x01;
  s.seq = 9;
  std::vector<std::uint8_t> segment = testing::tcpPacket(s);
  segment[20 + 12] = 0xF0;  // data offset 60 bytes, past the total length
  TCPReset reset = buildTCPReset(segment, parseIPv4(segment));
  ASSERT_EQ(reset.size, 40u);
  const std::vector<std::uint8_t> r(reset.bytes.begin(), reset.bytes.begin() + 40);
  EXPECT_EQ(getBE32(r, 28), 9u);
}

}  // namespace
}  // namespace talvex::vmgw
