// The destination sniffer over byte fixtures: TLS ClientHellos built field by field, HTTP request
// heads, and the bounds at which each reader gives up.
#include "dataplane/sniff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dataplane/detail/http_host.hpp"
#include "dataplane/detail/tls_sni.hpp"
#include "support/scripted_stream.hpp"

namespace talvex::dataplane {
namespace {

// The shared byte helpers, named in full: the relay tests keep helpers of their own in dataplane::test.
using talvex::test::Bytes;
using talvex::test::BytesOf;
using talvex::test::Concat;

// Two bytes, high byte first: be16(0x1234) gives {0x12, 0x34}. The casts drop any bits above 16,
// so every length passed here must stay below 65,536; the 4,096-byte padding used below fits.
std::vector<std::byte> be16(std::size_t value) {
  return Bytes({static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)});
}
// Three bytes, high byte first, the width of a handshake body length: be24(152) gives {0x00, 0x00,
// 0x98}.
std::vector<std::byte> be24(std::size_t value) {
  return Bytes({static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8 & 0xFF),
                static_cast<std::uint8_t>(value & 0xFF)});
}
// count bytes, all equal to value; used for the random, the session id, the cipher suites and the
// padding.
std::vector<std::byte> filled(std::size_t count, std::uint8_t value) {
  return std::vector<std::byte>(count, static_cast<std::byte>(value));
}

// One extension: type (2), body length (2), body.
std::vector<std::byte> extension(std::uint16_t type, const std::vector<std::byte>& body) {
  // For example, extension(0x000B, {0x01, 0x00}) gives {0x00, 0x0B, 0x00, 0x02, 0x01, 0x00}.
  return Concat({be16(type), be16(body.size()), body});
}

// server_name body: list length (2), then one entry of name type 0 (host_name), length (2), name.
std::vector<std::byte> serverNameBody(std::string_view name, std::uint8_t name_type = 0x00) {
  // The list length also counts the type byte and the two name-length bytes, so "a.b" gives a list
  // length of 6 and an 8-byte body. name_type lets a case send a type other than host_name.
  return Concat({be16(name.size() + 3), Bytes({name_type}), be16(name.size()), BytesOf(name)});
}

// The other extensions a browser sends first, so the walk has to skip them.
std::vector<std::byte> usualExtensions() {
  // Three extensions of 10, 6 and 9 bytes, 25 bytes in all; each is a 4-byte header plus its body.
  return Concat({
      extension(0x000A, Bytes({0x00, 0x04, 0x00, 0x1D, 0x00, 0x17})),  // supported_groups: x25519, P-256
      extension(0x000B, Bytes({0x01, 0x00})),                          // ec_point_formats: uncompressed
      extension(0x002B, Bytes({0x04, 0x03, 0x04, 0x03, 0x03})),        // supported_versions: 1.3, 1.2
  });
}

// A TLS 1.3-style ClientHello in one record around the given extensions block contents.
struct ClientHello {
  // Each count is written once as its length prefix and once as the number of filler bytes after
  // it. session_id and compression_methods get a one-byte prefix; cipher_suite_bytes gets a
  // two-byte one.
  std::size_t session_id = 32;
  std::size_t cipher_suite_bytes = 30;
  std::size_t compression_methods = 1;
  std::vector<std::byte> extensions;
  std::uint8_t handshake_type = 0x01;  // client_hello
  std::uint8_t record_minor = 0x01;    // record version 3.1, as clients send it

  // Builds from the inside out: the body first, then the 4-byte handshake header around it, then
  // the 5-byte record header. With the defaults, the extensions length sits at offsets 110 and
  // 111, since 5 + 4 + 2 + 32 + 1 + 32 + 2 + 30 + 1 + 1 = 110.
  std::vector<std::byte> bytes() const {
    std::vector<std::byte> body = Concat({
        Bytes({0x03, 0x03}),                       // client_version TLS 1.2
        filled(32, 0x5A),                          // random
        Bytes({static_cast<std::uint8_t>(session_id)}), filled(session_id, 0xE1),  // legacy_session_id
        be16(cipher_suite_bytes), filled(cipher_suite_bytes, 0x13),                // cipher_suites
        Bytes({static_cast<std::uint8_t>(compression_methods)}), filled(compression_methods, 0x00),
        be16(extensions.size()), extensions,       // extensions block
    });
    std::vector<std::byte> handshake = Concat({Bytes({handshake_type}), be24(body.size()), body});
    return Concat({Bytes({0x16, 0x03, record_minor}), be16(handshake.size()), handshake});  // record header
  }
};

// server_name comes last, after the 25 bytes of usualExtensions, so the reader has to walk past
// three other extensions to reach it.
ClientHello helloFor(std::string_view name) {
  return ClientHello{.extensions = Concat({usualExtensions(), extension(0x0000, serverNameBody(name))})};
}

TEST(SniffDomainTls, YieldsTheServerNameWithTheConnectionsPort) {
  // Session ID of 32 bytes, 30 bytes of cipher suites, one compression method, a 15-byte name.
  const std::vector<std::byte> hello = helloFor("www.example.com").bytes();
  // The port in the result is the one passed in, since a ClientHello carries no port.
  EXPECT_EQ(sniffDomain(hello, 443), (SniffResult{"www.example.com", 443}));
}

// The name comes back with the case it was sent in; nothing lowers it.
TEST(SniffDomainTls, TakesTheNameAsItStands) {
  EXPECT_EQ(sniffDomain(helloFor("WWW.Example.COM").bytes(), 8443), (SniffResult{"WWW.Example.COM", 8443}));
}

// The smallest layout: a session id length byte of 0 with no session id, a single two-byte cipher
// suite, and server_name as the only extension.
TEST(SniffDomainTls, ReadsAClientHelloWithoutSessionIdOrOtherExtensions) {
  ClientHello hello{.session_id = 0, .cipher_suite_bytes = 2,
                    .extensions = extension(0x0000, serverNameBody("a.example"))};
  EXPECT_EQ(sniffDomain(hello.bytes(), 443), (SniffResult{"a.example", 443}));
}

// A first flight that must yield no name. These cases also feed the prefix test at the end of the
// file.
struct NoNameCase {
  const char* name;
  std::vector<std::byte> bytes;
};

std::vector<NoNameCase> noNameCases() {
  const std::vector<std::byte> good = helloFor("www.example.com").bytes();
  std::vector<NoNameCase> cases;
  // Dropping the last byte cuts into the name, so the extensions block and the record both claim
  // one byte more than is present. No partial name comes back.
  cases.push_back({"ExtensionsEndBeyondThePeekedBytes", std::vector<std::byte>(good.begin(), good.end() - 1)});
  cases.push_back({"CutInsideTheRandom", std::vector<std::byte>(good.begin(), good.begin() + 43)});
  // The extensions carry an HTTP request head as padding: still no name, HTTP is not tried.
  cases.push_back({"NoServerNameEvenIfHttpIsInside",
                   ClientHello{.extensions = Concat({usualExtensions(),
                                                     extension(0x0015, BytesOf("GET / HTTP/1.1\r\nHost: "
                                                                               "example.com\r\n\r\n"))})}
                       .bytes()});
  // The same bytes as a good hello except the handshake type, 0x02, so the type alone decides.
  ClientHello server_hello = helloFor("www.example.com");
  server_hello.handshake_type = 0x02;
  cases.push_back({"NotAClientHello", server_hello.bytes()});
  ClientHello future = helloFor("www.example.com");
  // Record version 3.5, one above the highest version isTLSHandshake accepts.
  future.record_minor = 0x05;
  cases.push_back({"RecordVersionAboveThreeFour", future.bytes()});
  // Name type 0x01 in place of host_name (0).
  cases.push_back({"NameTypeOtherThanHostName",
                   ClientHello{.extensions = extension(0x0000, serverNameBody("a.example", 0x01))}.bytes()});
  // An empty name counts as no name.
  cases.push_back({"EmptyName", ClientHello{.extensions = extension(0x0000, serverNameBody(""))}.bytes()});
  // A 256-byte name yields nothing, even though every length around it is consistent.
  cases.push_back({"NameOf256Bytes",
                   ClientHello{.extensions = extension(0x0000, serverNameBody(std::string(256, 'a')))}.bytes()});
  // Extension length 0x40 runs past the end of the block.
  cases.push_back({"ExtensionRunsPastTheBlock",
                   ClientHello{.extensions = Concat({Bytes({0x00, 0x00, 0x00, 0x40}), serverNameBody("a.b")})}
                       .bytes()});
  // List length claims more than the body holds.
  cases.push_back({"ListLongerThanTheBody",
                   ClientHello{.extensions = extension(0x0000, Concat({be16(0x20), Bytes({0x00}), be16(3),
                                                                       BytesOf("a.b")}))}
                       .bytes()});
  // Name length claims more than the body holds.
  cases.push_back({"NameLongerThanTheBody",
                   ClientHello{.extensions = extension(0x0000, Concat({be16(6), Bytes({0x00}), be16(9),
                                                                       BytesOf("a.b")}))}
                       .bytes()});
  // A padding extension pushes the block's end past the 4,096 bytes the sniffer looks at.
  cases.push_back({"ExtensionsEndBeyondTheSniffLimit",
                   ClientHello{.extensions = Concat({extension(0x0015, filled(4096, 0x00)),
                                                     extension(0x0000, serverNameBody("far.example"))})}
                       .bytes()});
  // Bytes that open neither a TLS record nor an HTTP method.
  cases.push_back({"NotTlsAtAll", BytesOf("SSH-2.0-OpenSSH_9.6\r\n")});
  // An empty flight yields no name.
  cases.push_back({"Nothing", {}});
  return cases;
}

class SniffDomainNoName : public ::testing::TestWithParam<NoNameCase> {};

// Every case keeps the port passed in, 443, alongside the empty name.
TEST_P(SniffDomainNoName, YieldsNoNameAndTheGivenPort) {
  EXPECT_EQ(sniffDomain(GetParam().bytes, 443), (SniffResult{"", 443}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffDomainNoName, ::testing::ValuesIn(noNameCases()),
                         [](const ::testing::TestParamInfo<NoNameCase>& info) { return std::string(info.param.name); });

// Three bytes are needed: content type 0x16, major version 3 and a minor version from 0 to 4. Two
// bytes alone are refused.
TEST(IsTLSHandshake, AcceptsRecordVersionsThreeZeroToThreeFour) {
  struct Case {
    std::vector<std::byte> bytes;
    bool want;
  };
  const Case cases[] = {
      {Bytes({0x16, 0x03, 0x00}), true},  {Bytes({0x16, 0x03, 0x04}), true}, {Bytes({0x16, 0x03, 0x05}), false},
      {Bytes({0x16, 0x02, 0x01}), false}, {Bytes({0x17, 0x03, 0x03}), false}, {Bytes({0x16, 0x03}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTLSHandshake(c.bytes), c.want) << talvex::test::Hex(c.bytes);
  }
}

// A method counts only with the blank after it. TRACE and PRI are not among the eight, and a
// leading space is refused.
TEST(LooksLikeHTTPMethod, MatchesTheEightMethodsWithTheirBlankInAnyCase) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", true}, {"POST /", true},     {"PUT /", true},        {"HEAD /", true},
      {"DELETE /", true},       {"OPTIONS *", true},  {"PATCH /", true},      {"CONNECT a:1", true},
      {"get /", true},          {"cOnNeCt a:1", true}, {"GET", false},        {"GETX /", false},
      {"TRACE /", false},       {"PRI * HTTP/2.0", false}, {" GET /", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::looksLikeHTTPMethod(BytesOf(c.text)), c.want) << c.text;
  }
}

// port is the connection's port, used when the head itself names none.
struct HttpCase {
  const char* name;
  std::string_view head;
  int port;
  SniffResult want;
};

// Read together, the rows fix these rules. An absolute http or https URI wins over Host and brings
// its scheme's default port, and only lower-case schemes count. A bad port in the URI falls back
// to Host with the connection's port, while a bad port in Host yields no name at all. The first
// Host header with a usable host wins. Only header lines that start at the line's beginning and
// come before the blank line are read, and a head without its blank line is read to its end.
const HttpCase kHttpCases[] = {
    {"AbsoluteHttpUriDefaultsToPort80", "GET http://example.com/path HTTP/1.1\r\nHost: other.test\r\n\r\n", 8000,
     {"example.com", 80}},
    {"AbsoluteHttpsUriDefaultsToPort443", "GET https://example.com/ HTTP/1.1\r\n\r\n", 8000, {"example.com", 443}},
    {"AbsoluteUriNamesItsPort", "GET http://example.com:8080/x?y HTTP/1.1\r\n\r\n", 80, {"example.com", 8080}},
    {"AbsoluteUriDropsUserInformation", "GET http://user:pw@example.com/ HTTP/1.1\r\n\r\n", 9, {"example.com", 80}},
    {"AbsoluteUriWithBracketedIPv6", "GET http://[2001:db8::1]:81/ HTTP/1.1\r\n\r\n", 9, {"2001:db8::1", 81}},
    {"FieldsSplitAtRunsOfWhiteSpace", "POST \t http://example.com/  HTTP/1.1\r\n\r\n", 9, {"example.com", 80}},
    {"UpperCaseSchemeIsNoAbsoluteUri", "GET HTTP://example.com/ HTTP/1.1\r\nHost: h.test\r\n\r\n", 9, {"h.test", 9}},
    {"AbsoluteUriWithBadPortFallsToHost", "GET http://example.com:ab/ HTTP/1.1\r\nHost: h.test\r\n\r\n", 9,
     {"h.test", 9}},
    {"AbsoluteUriWithPortAboveRangeFallsToHost", "GET http://example.com:99999/ HTTP/1.1\r\nHost: h.test\r\n\r\n", 9,
     {"h.test", 9}},
    {"ConnectTakesItsPortFromTheHostHeader", "CONNECT example.com:8443 HTTP/1.1\r\nHost: example.com:8443\r\n\r\n",
     443, {"example.com", 8443}},
    {"LowerCaseMethodAndCapitalHostHeader", "get /index.html HTTP/1.1\r\nHOST: example.org\r\n\r\n", 8080,
     {"example.org", 8080}},
    {"HostHeaderWithoutBlank", "GET / HTTP/1.1\r\nhost:example.org\r\n\r\n", 80, {"example.org", 80}},
    {"HostHeaderNamesItsPort", "GET / HTTP/1.1\r\nHost: example.org:8080\r\n\r\n", 80, {"example.org", 8080}},
    {"BracketedIPv6HostTakesTheDefaultPort", "GET / HTTP/1.1\r\nHost: [2001:db8::1]\r\n\r\n", 80, {"2001:db8::1", 80}},
    {"BracketedIPv6HostWithPort", "GET / HTTP/1.1\r\nHost: [2001:db8::1]:8443\r\n\r\n", 80, {"2001:db8::1", 8443}},
    {"HostPortAboveRangeYieldsNothing", "GET / HTTP/1.1\r\nHost: example.org:99999\r\n\r\n", 80, {"", 80}},
    {"HostPortZeroYieldsNothing", "GET / HTTP/1.1\r\nHost: example.org:0\r\n\r\n", 80, {"", 80}},
    {"HostPortNotDecimalYieldsNothing", "GET / HTTP/1.1\r\nHost: example.org:http\r\n\r\n", 80, {"", 80}},
    {"EmptyHostYieldsNothing", "GET / HTTP/1.1\r\nHost: \r\n\r\n", 80, {"", 80}},
    {"FirstUsableHostHeaderWins", "GET / HTTP/1.1\r\nHost: :80\r\nHost: b.test\r\nHost: c.test\r\n\r\n", 80,
     {"b.test", 80}},
    {"IndentedHostIsNoHostHeader", "GET / HTTP/1.1\r\n Host: a.test\r\n\r\n", 80, {"", 80}},
    {"HostInTheBodyIsIgnored", "POST / HTTP/1.1\r\nX: 1\r\n\r\nHost: a.test\r\n", 80, {"", 80}},
    {"HeadWithoutItsBlankLineIsReadWhole", "GET / HTTP/1.1\r\nAccept: */*\r\nHost: a.test", 80, {"a.test", 80}},
    {"NoHostAtAll", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", 80, {"", 80}},
};

class SniffDomainHttp : public ::testing::TestWithParam<HttpCase> {};

TEST_P(SniffDomainHttp, YieldsTheRequestsHost) {
  EXPECT_EQ(sniffDomain(BytesOf(GetParam().head), GetParam().port), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, SniffDomainHttp, ::testing::ValuesIn(kHttpCases),
                         [](const ::testing::TestParamInfo<HttpCase>& info) { return std::string(info.param.name); });

// The first count bytes, or all of them when count is larger, so a fixture can be cut at any
// length without reading past its end.
std::vector<std::byte> firstBytes(const std::vector<std::byte>& bytes, std::size_t count) {
  return std::vector<std::byte>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// want says whether firstFlightComplete holds, that is, whether no further bytes could change what
// sniffDomain returns.
struct CompleteCase {
  const char* name;
  std::vector<std::byte> bytes;
  bool want;
};

std::vector<CompleteCase> completeCases() {
  const std::vector<std::byte> hello = helloFor("www.example.com").bytes();
  // A ServerHello is complete after 6 bytes: once the handshake type is known and is not 1, no
  // later byte can produce a name.
  ClientHello server_hello = helloFor("www.example.com");
  server_hello.handshake_type = 0x02;
  // A padding extension of 4,100 bytes with its header puts the end of the extensions block beyond
  // the 4,096 bytes sniffed. The flight is therefore complete as soon as the length that says so
  // has arrived.
  const std::vector<std::byte> padded =
      ClientHello{.extensions = Concat({extension(0x0015, filled(4096, 0x00)),
                                        extension(0x0000, serverNameBody("far.example"))})}
          .bytes();
  // Session ID 32, cipher suites 30, one compression method: the extensions length sits at
  // bytes 110 and 111, so the block's end is known from 112 bytes on.
  const std::size_t extensions_length_known = 32 + 30 + 1 + 49;
  // A Cookie value of kSniffPeekLimit bytes pushes the head past the peek limit before any blank
  // line, so it is complete without one.
  std::string long_head = "GET / HTTP/1.1\r\nCookie: " + std::string(kSniffPeekLimit, 'c');
  // Notable rows: "p" may still grow into a method, no method begins with "PI", three bytes
  // already rule out TLS when the version is too high, and two bytes do when the major version is
  // not 3.
  return {
      {"WholeClientHello", hello, true},
      {"ClientHelloShortOfItsLastByte", firstBytes(hello, hello.size() - 1), false},
      {"ClientHelloCutInsideTheRandom", firstBytes(hello, 43), false},
      {"RecordHeaderOnly", firstBytes(hello, 5), false},
      {"HandshakeTypeOtherThanClientHello", firstBytes(server_hello.bytes(), 6), true},
      {"ExtensionsEndPastTheSniffLimit", firstBytes(padded, extensions_length_known), true},
      {"ExtensionsLengthNotYetArrived", firstBytes(padded, extensions_length_known - 1), false},
      {"OneByteThatOpensATlsRecord", Bytes({0x16}), false},
      {"TwoBytesThatOpenATlsRecord", Bytes({0x16, 0x03}), false},
      {"RecordVersionAboveThreeFour", Bytes({0x16, 0x03, 0x05}), true},
      {"RecordMajorOtherThanThree", Bytes({0x16, 0x02}), true},
      {"HttpHeadUpToItsBlankLine", BytesOf("GET / HTTP/1.1\r\nHost: a.test\r\n\r\n"), true},
      {"LowerCaseHttpHeadUpToItsBlankLine", BytesOf("get / HTTP/1.1\r\n\r\n"), true},
      {"HttpHeadBeforeItsBlankLine", BytesOf("GET / HTTP/1.1\r\nHost: a.test\r\n"), false},
      {"HttpHeadWithHalfItsBlankLine", BytesOf("GET / HTTP/1.1\r\nHost: a.test\r\n\r"), false},
      {"MethodWithoutItsBlank", BytesOf("GET"), false},
      {"FirstLetterOfAMethod", BytesOf("p"), false},
      {"NoMethodBeginsSo", BytesOf("PI"), true},
      {"Http2Preface", BytesOf("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"), true},
      {"SshBanner", BytesOf("SSH-2.0-OpenSSH_9.6\r\n"), true},
      {"MethodWithoutItsBlankThenMore", BytesOf("GETX /"), true},
      {"HttpHeadThatFillsTheSniffLimit", BytesOf(long_head), true},
      {"Nothing", {}, false},
  };
}

class FirstFlightComplete : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(FirstFlightComplete, SaysWhetherMoreBytesCouldChangeTheSniff) {
  EXPECT_EQ(firstFlightComplete(GetParam().bytes), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstFlightComplete, ::testing::ValuesIn(completeCases()),
                         [](const ::testing::TestParamInfo<CompleteCase>& info) { return std::string(info.param.name); });

// Every fixture of this file as a whole first flight: wherever a prefix of it already counts as
// complete, the sniff of that prefix is the sniff of the whole flight, and a ClientHello or head
// that has fully arrived counts as complete.
TEST(FirstFlightCompleteOverTheFixtures, NoPrefixEndsThePeekWithAnotherAnswer) {
  // Collects every fixture in the file, TLS and HTTP, cut or whole, as a first flight.
  std::vector<std::vector<std::byte>> flights;
  for (const NoNameCase& c : noNameCases()) flights.push_back(c.bytes);
  for (const CompleteCase& c : completeCases()) flights.push_back(c.bytes);
  for (const HttpCase& c : kHttpCases) flights.push_back(BytesOf(c.head));
  flights.push_back(helloFor("www.example.com").bytes());
  flights.push_back(ClientHello{.session_id = 0, .cipher_suite_bytes = 2,
                                .extensions = extension(0x0000, serverNameBody("a.example"))}
                        .bytes());
  for (const std::vector<std::byte>& flight : flights) {
    const SniffResult whole = sniffDomain(flight, 443);
    // Tries prefixes from 1 byte up to the whole flight; the empty flight is covered by the table
    // above.
    for (std::size_t n = 1; n <= flight.size(); ++n) {
      const std::vector<std::byte> prefix = firstBytes(flight, n);
      if (firstFlightComplete(prefix)) {
        // The ASSERT stops at the first prefix that answers differently, printing its length and
        // up to 64 leading bytes of the flight in hex.
        ASSERT_EQ(sniffDomain(prefix, 443), whole) << n << " bytes of " << talvex::test::Hex(firstBytes(flight, 64));
      }
    }
  }
  // Every HTTP case that contains its blank line must already count as complete as given.
  for (const HttpCase& c : kHttpCases) {
    if (c.head.find("\r\n\r\n") != std::string_view::npos) {
      EXPECT_TRUE(firstFlightComplete(BytesOf(c.head))) << c.name;
    }
  }
}

// Default port 7 stands in for the connection's port and shows where it is used.
TEST(SplitHostPortDefault, ReadsEachHostAndPortForm) {
  struct Case {
    std::string_view text;
    std::optional<SniffResult> want;
  };
  // A port must be plain decimal with no sign, leading zeros allowed, and no higher than 65535. An
  // empty host or an empty port is refused, and a bare address with several colons is kept whole
  // as the host.
  const Case cases[] = {
      {"a.test", SniffResult{"a.test", 7}},
      {"a.test:81", SniffResult{"a.test", 81}},
      {"10.0.0.1:65535", SniffResult{"10.0.0.1", 65535}},
      {"a.test:00080", SniffResult{"a.test", 80}},
      {"[::1]", SniffResult{"::1", 7}},
      {"[::1]:81", SniffResult{"::1", 81}},
      {"::1", SniffResult{"::1", 7}},  // too many colons to split: all of it is the host
      {"a.test:65536", std::nullopt},
      {"a.test:", std::nullopt},
      {"a.test:-1", std::nullopt},
      {"a.test:+80", std::nullopt},
      {":80", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::splitHostPortDefault(c.text, 7), c.want) << c.text;
  }
  // The default port must be nonzero as well: a host without its own port and a default of 0 gives
  // nothing.
  EXPECT_EQ(detail::splitHostPortDefault("a.test", 0), std::nullopt) << "a default port of 0 is no answer";
}

}  // namespace
}  // namespace talvex::dataplane
