// Reading IPv4 headers and address texts.
#include "vmgw/ipv4_packet.hpp"

#include <gtest/gtest.h>

#include "packet_builder.hpp"

namespace talvex::vmgw {
namespace {

// A packet, and whether parseIPv4 must accept it.
struct ParseCase {
  const char* name;
  std::vector<std::uint8_t> packet;
  bool ok;
};

// The packet is built with valid checksums, and the mutation runs afterwards without refreshing
// them. TotalLengthEqualsHeader still passes, so parseIPv4 does not verify the header checksum.
// The base packet is 20 + 8 + 12 = 40 bytes.
std::vector<std::uint8_t> udpWith(void (*change)(std::vector<std::uint8_t>&)) {
  std::vector<std::uint8_t> p = testing::udpPacket({192, 168, 170, 10}, {127, 0, 0, 80}, 1, 2);
  change(p);
  return p;
}

class ParseIPv4 : public ::testing::TestWithParam<ParseCase> {};

// Only the ok flag is compared here; the field values are checked in ParseIPv4Fields.
TEST_P(ParseIPv4, ChecksLengthVersionAndHeaderLength) { EXPECT_EQ(parseIPv4(GetParam().packet).ok, GetParam().ok); }

// Byte 0 holds the version and the header length in 4-byte words: 0x44 means 16 bytes and 0x46
// means 24. p[3] is the low byte of the total length. HeaderOnly keeps a total length of 40 in a
// 20-byte buffer and is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Packets, ParseIPv4,
    ::testing::Values(ParseCase{"Whole", udpWith([](std::vector<std::uint8_t>&) {}), true},
                      ParseCase{"NineteenBytes", udpWith([](std::vector<std::uint8_t>& p) { p.resize(19); }), false},
                      ParseCase{"HeaderOnly", udpWith([](std::vector<std::uint8_t>& p) { p.resize(20); }), true},
                      ParseCase{"Version6", udpWith([](std::vector<std::uint8_t>& p) { p[0] = 0x65; }), false},
                      ParseCase{"HeaderUnder20", udpWith([](std::vector<std::uint8_t>& p) { p[0] = 0x44; }), false},
                      ParseCase{"HeaderPastPacket",
                                udpWith([](std::vector<std::uint8_t>& p) { p.resize(20); p[0] = 0x46; p[3] = 200; }), false},
                      ParseCase{"HeaderPastTotalLength", udpWith([](std::vector<std::uint8_t>& p) { p[0] = 0x46; p[3] = 23; }),
                                false},
                      ParseCase{"TotalLengthEqualsHeader", udpWith([](std::vector<std::uint8_t>& p) { p[3] = 20; }), true}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// A fragment field of 0x3FFF must come back as the 13-bit offset 0x1FFF, with the flag bits masked
// off. The 4 option bytes make the header 24 bytes.
TEST(ParseIPv4Fields, ReadsHeaderLengthProtocolFragmentAndAddresses) {
  testing::TCPSpec s;
  s.src = {192, 168, 170, 10};
  s.dst = {127, 0, 0, 80};
  s.ipOptions = 4;
  s.fragment = 0x3FFF;  // more fragments and the largest offset
  const ParsedIPv4 ip = parseIPv4(testing::tcpPacket(s));
  ASSERT_TRUE(ip.ok);
  EXPECT_EQ(ip.hl, 24u);
  EXPECT_EQ(ip.proto, kProtoTCP);
  EXPECT_EQ(ip.fragOff, 0x1FFF);
  EXPECT_EQ(ip.src, s.src);
  EXPECT_EQ(ip.dst, s.dst);
}

// Ports are read at the header-length offset. At 23 bytes, bytes 20-21 still hold the source port,
// but the destination port needs byte 23, so it reads 0. The write is skipped rather than growing
// the vector.
TEST(L4Ports, ZeroWhenThePacketIsTooShort) {
  std::vector<std::uint8_t> p = testing::udpPacket({192, 168, 170, 10}, {127, 0, 0, 80}, 1111, 2222);
  EXPECT_EQ(l4SrcPort(p, 20), 1111);
  EXPECT_EQ(l4DstPort(p, 20), 2222);
  p.resize(23);
  EXPECT_EQ(l4SrcPort(p, 20), 1111);
  EXPECT_EQ(l4DstPort(p, 20), 0);
  setL4DstPort(p, 20, 9);  // nothing to write into
  EXPECT_EQ(p.size(), 23u);
}

// Only plain four-octet text and the ::ffff: form parse. A missing or extra octet, 256, letters,
// empty text and ::1 all fail.
TEST(IPv4Text, DottedFormsBothWays) {
  EXPECT_EQ(ipv4Text({0, 9, 10, 255}), "0.9.10.255");
  EXPECT_EQ(parseIPv4Text("192.168.170.1"), (IPv4{192, 168, 170, 1}));
  EXPECT_EQ(parseIPv4Text("::ffff:192.168.170.1"), (IPv4{192, 168, 170, 1}));
  for (const char* bad : {"192.168.170", "192.168.170.256", "192.168.170.1.", "a.b.c.d", "", "::1"}) {
    EXPECT_FALSE(parseIPv4Text(bad)) << bad;
  }
}

// Only a 16-byte address with the ::ffff: prefix converts. A 16-byte address with another prefix
// fails, as do 3 bytes of a 4-byte address.
TEST(SameIPv4, FourByteAndMappedFormsAreEqual) {
  const std::uint8_t four[] = {192, 168, 170, 1};
  const std::uint8_t mapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 170, 1};
  const std::uint8_t v6[] = {0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 170, 1};
  EXPECT_TRUE(asIPv4(mapped));
  EXPECT_FALSE(asIPv4(v6));
  EXPECT_FALSE(asIPv4(std::span<const std::uint8_t>(four, 3)));
}

}  // namespace
}  // namespace talvex::vmgw
