// The SOCKS5 address form shared by the CONNECT request and the Shadowsocks target header: which
// texts count as IPv4, IPv4-mapped IPv6, IPv6 or a host name, and the port and length limits.
#include "contracts/net/socks_address.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scripted_stream.hpp"

namespace talvex::contracts {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;

// One row for EncodeSocksAddress: the host text and port passed in, then either the exact bytes
// expected or the exact error message expected.
struct AddressCase {
  const char* name;
  std::string host;
  // An int rather than a 16-bit type, so rows can pass -1 and 65536 to reach the range check.
  int port;
  std::vector<std::byte> encoded;  // empty when `error` is set
  // The whole message expected on refusal. A non-empty value sends the row down the failure
  // branch, so rows meant to pass leave it empty.
  std::string error;
};

// gtest uses this overload when printing a failing parameter, so a failure shows the row's name
// instead of a dump of its bytes.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class EncodeSocksAddressCase : public ::testing::TestWithParam<AddressCase> {};

// Refusals are compared by full message text, so a change in wording, or in which check runs
// first, shows up here.
TEST_P(EncodeSocksAddressCase, EncodesTypeAddressAndPort) {
  const AddressCase& c = GetParam();

  Result<std::vector<std::byte>> encoded = EncodeSocksAddress(c.host, c.port);

  if (!c.error.empty()) {
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().message(), c.error);
    return;
  }
  // The streamed message shows why a row meant to pass was refused.
  ASSERT_TRUE(encoded.ok()) << encoded.error().message();
  // Comparing hex renderings makes a mismatch print as readable bytes.
  EXPECT_EQ(test::Hex(*encoded), test::Hex(c.encoded));
}

// A host name as it goes out: ATYP 03, the length byte, the name, then `port_bytes`.
std::vector<std::byte> Name(const std::string& name, std::vector<std::byte> port_bytes) {
  // The length byte counts bytes, not characters, so a UTF-8 name counts each multibyte character
  // in full. The cast would wrap at 256, which is why the 256-byte row expects a refusal instead
  // of using this helper.
  return Concat({Bytes({0x03, static_cast<std::uint8_t>(name.size())}), BytesOf(name), port_bytes});
}

// 80 is 0x0050, sent high byte first.
std::vector<std::byte> Port80() { return Bytes({0x00, 0x50}); }  // port 80

// Each row expects ATYP 01, four address bytes and a big-endian port: 443 is 0x01BB, so it ends 01
// BB. Mapped IPv6 text, compressed or written out in hex groups, is sent in this IPv4 form.
INSTANTIATE_TEST_SUITE_P(
    IPv4, EncodeSocksAddressCase,
    ::testing::Values(
        AddressCase{"DottedQuad", "192.168.1.20", 443,
                    Bytes({0x01,                    // ATYP 01 IPv4
                           0xC0, 0xA8, 0x01, 0x14,  // 192.168.1.20
                           0x01, 0xBB}),            // port 443
                    ""},
        AddressCase{"AllZero", "0.0.0.0", 80, Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50}), ""},
        AddressCase{"AllOnes", "255.255.255.255", 80, Bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x50}), ""},
        AddressCase{"MappedIPv6", "::ffff:10.0.0.1", 443,
                    Bytes({0x01,                    // ATYP 01: the mapped form travels as IPv4
                           0x0A, 0x00, 0x00, 0x01,  // 10.0.0.1
                           0x01, 0xBB}),            // port 443
                    ""},
        AddressCase{"MappedIPv6InHexGroups", "0:0:0:0:0:FFFF:0A00:0001", 80,
                    Bytes({0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x50}), ""}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    IPv6, EncodeSocksAddressCase,
    ::testing::Values(
        AddressCase{"Loopback", "::1", 80,
                    Bytes({0x04,                                            // ATYP 04 IPv6
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ::
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  // 1
                           0x00, 0x50}),                                    // port 80
                    ""},
        AddressCase{"Unspecified", "::", 80,
                    Concat({Bytes({0x04}), std::vector<std::byte>(16, std::byte{0}), Port80()}), ""},
        AddressCase{"EllipsisInTheMiddle", "2001:DB8::8a2e:370:7334", 80,
                    Bytes({0x04,
                           0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00,  // 2001:db8:0:0
                           0x00, 0x00, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x34,  // 0:8a2e:370:7334
                           0x00, 0x50}),
                    ""},
        AddressCase{"EllipsisAtTheEnd", "fe80::", 80,
                    Concat({Bytes({0x04, 0xFE, 0x80}), std::vector<std::byte>(14, std::byte{0}), Port80()}), ""},
        AddressCase{"EightGroups", "1:2:3:4:5:6:7:8", 80,
                    Bytes({0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // 1:2:3:4
                           0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08,        // 5:6:7:8
                           0x00, 0x50}),
                    ""},
        AddressCase{"DottedTail", "64:ff9b::192.0.2.33", 80,
                    Bytes({0x04, 0x00, 0x64, 0xFF, 0x9B, 0x00, 0x00, 0x00, 0x00,  // 64:ff9b::
                           0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x02, 0x21,        // 192.0.2.33
                           0x00, 0x50}),
                    ""},
        AddressCase{"IPv4CompatibleIsNotMapped", "::10.0.0.1", 80,
                    Concat({Bytes({0x04}), std::vector<std::byte>(12, std::byte{0}),  // twelve zero bytes
                            Bytes({0x0A, 0x00, 0x00, 0x01}), Port80()}),
                    ""}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// Texts that look like addresses but are not, so they travel as names for the node to resolve.
INSTANTIATE_TEST_SUITE_P(
    HostName, EncodeSocksAddressCase,
    ::testing::Values(
        AddressCase{"CaseKept", "WWW.Example.com", 80, Name("WWW.Example.com", Port80()), ""},
        AddressCase{"NotConvertedFromUnicode", "例子.测试", 80, Name("例子.测试", Port80()), ""},
        AddressCase{"IPv4LeadingZero", "010.0.0.1", 80, Name("010.0.0.1", Port80()), ""},
        AddressCase{"IPv4ThreeParts", "127.0.1", 80, Name("127.0.1", Port80()), ""},
        AddressCase{"IPv4FiveParts", "1.2.3.4.5", 80, Name("1.2.3.4.5", Port80()), ""},
        AddressCase{"IPv4PartAbove255", "256.0.0.1", 80, Name("256.0.0.1", Port80()), ""},
        AddressCase{"IPv4TrailingDot", "1.2.3.4.", 80, Name("1.2.3.4.", Port80()), ""},
        AddressCase{"IPv6InBrackets", "[::1]", 80, Name("[::1]", Port80()), ""},
        AddressCase{"IPv6WithZone", "fe80::1%eth0", 80, Name("fe80::1%eth0", Port80()), ""},
        AddressCase{"IPv6TwoEllipses", "1::2::3", 80, Name("1::2::3", Port80()), ""},
        AddressCase{"IPv6NineGroups", "1:2:3:4:5:6:7:8:9", 80, Name("1:2:3:4:5:6:7:8:9", Port80()), ""},
        AddressCase{"IPv6EllipsisForNoGroup", "1:2:3:4::5:6:7:8", 80, Name("1:2:3:4::5:6:7:8", Port80()), ""},
        AddressCase{"IPv6GroupOfFiveDigits", "12345::1", 80, Name("12345::1", Port80()), ""},
        AddressCase{"IPv6TrailingColon", "1:2:3:4:5:6:7:", 80, Name("1:2:3:4:5:6:7:", Port80()), ""},
        AddressCase{"IPv6TripleColon", ":::1", 80, Name(":::1", Port80()), ""},
        AddressCase{"IPv6DottedTailTooEarly", "1:2:3:4:5:1.2.3.4", 80, Name("1:2:3:4:5:1.2.3.4", Port80()), ""},
        AddressCase{"EmptyHostIsNotCheckedHere", "", 80, Bytes({0x03, 0x00, 0x00, 0x50}), ""},
        AddressCase{"Of255Bytes", std::string(255, 'n'), 80, Name(std::string(255, 'n'), Port80()), ""},
        AddressCase{"Of256BytesRefused", std::string(256, 'n'), 80, {}, "目标域名过长"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// Ports 0 through 65535 pass and are written high byte first (0x1234 gives 12 34). The last row
// pairs a bad port with a 256-byte name and expects the port message, so the port check must stay
// ahead of the name-length check.
INSTANTIATE_TEST_SUITE_P(
    Port, EncodeSocksAddressCase,
    ::testing::Values(
        AddressCase{"ZeroPasses", "10.0.0.1", 0, Bytes({0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x00}), ""},
        AddressCase{"HighestPasses", "10.0.0.1", 65535, Bytes({0x01, 0x0A, 0x00, 0x00, 0x01, 0xFF, 0xFF}), ""},
        AddressCase{"BigEndian", "10.0.0.1", 0x1234, Bytes({0x01, 0x0A, 0x00, 0x00, 0x01, 0x12, 0x34}), ""},
        AddressCase{"NegativeRefused", "10.0.0.1", -1, {}, "目标端口无效: -1"},
        AddressCase{"Above65535Refused", "10.0.0.1", 65536, {}, "目标端口无效: 65536"},
        AddressCase{"CheckedBeforeTheNameLength", std::string(256, 'n'), -1, {}, "目标端口无效: -1"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::contracts
