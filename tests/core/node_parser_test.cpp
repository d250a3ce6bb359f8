/*
 * Tests the node reader ParseMany and the writer Serialize. ParseMany takes multi-line text and
 * the existing nodes, and returns the accepted NodeRecords in line order plus one NodeParseError
 * per refused line. Each error holds the 1-based line number, a message and the trimmed line.
 * Single-line cases run through ParseManyLineTest, comparing the Fields a node carries or the
 * exact error. Date, default, line-ending and duplicate tests follow, and the last tests check
 * that Serialize's line reads back as the same node.
 */
#include "core/node_parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "support/node_record.hpp"
#include "core/node_save.hpp"

namespace talvex::core {

// Found by argument-dependent look-up, so it lives beside the type rather than in the unnamed namespace.
void PrintTo(const NodeParseError& e, std::ostream* os) {
  *os << "{line " << e.LineNumber << ", \"" << e.Message << "\", \"" << e.Source << "\"}";
}

namespace {

using contracts::DateOnly;
using contracts::NodeRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These are the refusal messages, matched exactly: kFormat when a line does not split into enough
// fields, kHostPort for a bad host or port, kExpiry for an unreadable expiry, and kDuplicate for a
// node already present.
constexpr const char* kFormat = "格式应为 主机|端口|账号|密码[|到期时间]。";
constexpr const char* kHostPort = "主机或端口无效。";
constexpr const char* kExpiry = "到期时间无效。";
constexpr const char* kDuplicate = "节点重复。";

// The existing list defaults to empty, so only the duplicate tests need to pass one.
ParsedNodes parse(std::string_view text, std::vector<NodeRecord> existing = {}) { return ParseMany(text, existing); }

// The fields a line carries; the rest of a parsed node is checked by ParseMany.NewNodesCarryDefaults.
struct Fields {
  std::string host;
  std::int32_t port = 0;
  std::string protocol;
  std::string method;
  std::string username;
  std::string password;
  std::optional<DateOnly> expires;
  // This is the simulator-number list as the parser stores it, joined by dashes, such as "3-4".
  std::string numbers;

  // The defaulted equality compares all eight members, so a case fails on any field that differs.
  friend bool operator==(const Fields&, const Fields&) = default;
  // Printing lets gtest show both values on failure. The brackets make blank or empty text
  // visible, and "-" marks no expiry.
  friend std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << f.host << " " << f.port << " [" << f.protocol << "] [" << f.method << "] [" << f.username << "] ["
              << f.password << "] " << (f.expires ? contracts::String(*f.expires) : "-") << " [" << f.numbers << "]";
  }
};

Fields fieldsOf(const NodeRecord& n) {
  return {n.Host, n.Port, n.Protocol, n.Method, n.Username, n.Password, n.ExpiresOn, n.SimulatorNumbers};
}

Fields socks(std::string host, std::int32_t port, std::string user, std::string password,
             std::optional<DateOnly> expires = std::nullopt, std::string numbers = "") {
  // A SOCKS5 node has an empty protocol and method.
  return {std::move(host), port, "", "", std::move(user), std::move(password), expires, std::move(numbers)};
}

Fields shadowsocks(std::string host, std::int32_t port, std::string method, std::string password,
                   std::optional<DateOnly> expires = std::nullopt) {
  // A Shadowsocks node carries the protocol name "shadowsocks", no user name and never any
  // numbers.
  return {std::move(host), port, "shadowsocks", std::move(method), "", std::move(password), expires, ""};
}

// One line and what it must give: a node with these fields, or the message it is refused with.
struct LineCase {
  const char* label;
  std::string line;
  // Set when the line must be accepted; left empty when it must be refused with message.
  std::optional<Fields> node;
  std::string message;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class ParseManyLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseManyLineTest, ReadsOrRefusesTheLine) {
  const LineCase& c = GetParam();
  ParsedNodes parsed = parse(c.line);
  if (c.node) {
    // The first message is streamed so that an unexpected refusal says why. It is only read when
    // the assertion fails, which needs Errors to be non-empty.
    ASSERT_THAT(parsed.Errors, IsEmpty()) << parsed.Errors.front().Message;
    ASSERT_EQ(parsed.Nodes.size(), 1u);
    EXPECT_EQ(fieldsOf(parsed.Nodes.front()), *c.node);
  } else {
    EXPECT_THAT(parsed.Nodes, IsEmpty());
    EXPECT_THAT(parsed.Errors, ElementsAre(NodeParseError{1, c.message, c.line}));
  }
}

// 63 characters is the longest label accepted; the 64-character case below is refused.
const std::string kLongLabel(63, 'a');
// 253 characters: three labels of 63 and one of 61, joined by dots; one more letter is too long.
const std::string kLongestName = kLongLabel + "." + kLongLabel + "." + kLongLabel + "." + std::string(61, 'b');

// A bar decides the split whenever one is present, and a slash is chosen over a comma. Runs of
// blanks, tabs and U+3000 also split, and so do colons. In colon form only the first three colons
// split, so the password keeps the rest. A share link and base64 text are refused with kFormat.
INSTANTIATE_TEST_SUITE_P(
    Separators, ParseManyLineTest,
    ::testing::Values(
        LineCase{"bar", "h.example|1080|u|p", socks("h.example", 1080, "u", "p"), ""},
        LineCase{"comma", "10.0.0.5,1080,u,p", socks("10.0.0.5", 1080, "u", "p"), ""},
        LineCase{"slash", "10.0.0.5/1080/u/p", socks("10.0.0.5", 1080, "u", "p"), ""},
        // The "/" of the date decides the split, leaving "10.0.0.5,1080,u,p,2025" as one field.
        LineCase{"comma line with a slashed date", "10.0.0.5,1080,u,p,2025/1/2", std::nullopt, kFormat},
        LineCase{"bar wins over slash and comma", "h|1|u|p|2025/1/2|3,4",
                 socks("h", 1, "u", "p", DateOnly{2025, 1, 2}, "3-4"), ""},
        LineCase{"blanks and tabs", "h \t 1  u\u3000p", socks("h", 1, "u", "p"), ""},
        LineCase{"blanks with expiry and numbers", "h 1 u p 2025-01-02 7",
                 socks("h", 1, "u", "p", DateOnly{2025, 1, 2}, "7"), ""},
        LineCase{"three blank-separated fields", "h 1 u", std::nullopt, kFormat},
        LineCase{"colon form", "h.example:1080:user:pass", socks("h.example", 1080, "user", "pass"), ""},
        LineCase{"colon form keeps colons in the password", "h:1:u:pa:ss:x", socks("h", 1, "u", "pa:ss:x"), ""},
        LineCase{"colon form with two colons", "h:1:u", std::nullopt, kFormat},
        LineCase{"colon form without a host", ":1:u:p", std::nullopt, kFormat},
        LineCase{"three bar fields", "h|1|u", std::nullopt, kFormat},
        LineCase{"share link", "ss://YWVzLTI1Ni1nY206cHc@h.example:8388", std::nullopt, kFormat},
        LineCase{"base64 text", "aDoxOnU6cA==", std::nullopt, kFormat}));

// IPv6 may be bracketed or bare and is stored without brackets, and blanks around host and port
// are trimmed. Names are capped at 253 characters and labels at 63. Underscores, a label ending in
// a hyphen, a trailing dot and zone suffixes are refused. The port must be 1 to 65535; 4294967377,
// which is 2^32 + 81, is refused rather than read as 81.
INSTANTIATE_TEST_SUITE_P(
    HostsAndPorts, ParseManyLineTest,
    ::testing::Values(
        LineCase{"bracketed IPv6", "[2001:db8::1]|443|u|p", socks("2001:db8::1", 443, "u", "p"), ""},
        LineCase{"bare IPv6", "::1|443|u|p", socks("::1", 443, "u", "p"), ""},
        LineCase{"blanks around host and port", " h |  80 |u|p", socks("h", 80, "u", "p"), ""},
        LineCase{"253-character name", kLongestName + "|1|u|p", socks(kLongestName, 1, "u", "p"), ""},
        LineCase{"254-character name", kLongestName + "b|1|u|p", std::nullopt, kHostPort},
        LineCase{"64-character label", "a" + kLongLabel + ".com|1|u|p", std::nullopt, kHostPort},
        LineCase{"trailing dot", "h.example.|1|u|p", std::nullopt, kHostPort},
        LineCase{"underscore", "a_b.example|1|u|p", std::nullopt, kHostPort},
        LineCase{"label ending in a hyphen", "a-.example|1|u|p", std::nullopt, kHostPort},
        LineCase{"IPv6 zone", "fe80::1%eth0|1|u|p", std::nullopt, kHostPort},
        LineCase{"empty host", "|1|u|p", std::nullopt, kHostPort},
        LineCase{"port 0", "h|0|u|p", std::nullopt, kHostPort},
        LineCase{"port 65535", "h|65535|u|p", socks("h", 65535, "u", "p"), ""},
        LineCase{"port 65536", "h|65536|u|p", std::nullopt, kHostPort},
        LineCase{"port not a number", "h|http|u|p", std::nullopt, kHostPort},
        LineCase{"port beyond 32 bits", "h|4294967377|u|p", std::nullopt, kHostPort}));

// The third field makes a line Shadowsocks when it is the marker "ss" or "shadowsocks" (any case,
// blanks trimmed) or is itself a supported method. An empty or blank third field before a method
// also counts. Method names are normalised: AES_128_GCM becomes aes-128-gcm and chacha20-poly1305
// becomes chacha20-ietf-poly1305, while the password keeps its blanks. With a marker, stream
// ciphers, 2022 methods and unknown names get their own messages; without one, the line is read as
// SOCKS5.
INSTANTIATE_TEST_SUITE_P(
    Shadowsocks, ParseManyLineTest,
    ::testing::Values(
        LineCase{"marker form", "h|8388|ss|aes-256-gcm|pw", shadowsocks("h", 8388, "aes-256-gcm", "pw"), ""},
        LineCase{"long marker in upper case with blanks", "h|8388| SHADOWSOCKS |AES_128_GCM|pw",
                 shadowsocks("h", 8388, "aes-128-gcm", "pw"), ""},
        LineCase{"marker form with expiry", "h|8388|ss|chacha20-poly1305|pw|2025-03-01",
                 shadowsocks("h", 8388, "chacha20-ietf-poly1305", "pw", DateOnly{2025, 3, 1}), ""},
        LineCase{"marker form without password", "h|8388|ss|aes-128-gcm", shadowsocks("h", 8388, "aes-128-gcm", ""),
                 ""},
        LineCase{"blank marker before a method", "h|8388| |aes-128-gcm|pw", shadowsocks("h", 8388, "aes-128-gcm", "pw"),
                 ""},
        LineCase{"empty marker before a method", "h|8388||aes-128-gcm|pw", shadowsocks("h", 8388, "aes-128-gcm", "pw"),
                 ""},
        LineCase{"method form", "h|8388|aes-192-gcm|pw", shadowsocks("h", 8388, "aes-192-gcm", "pw"), ""},
        LineCase{"method form with expiry", "h|8388|aes-192-gcm|pw|2025/3/1",
                 shadowsocks("h", 8388, "aes-192-gcm", "pw", DateOnly{2025, 3, 1}), ""},
        LineCase{"password kept as written", "h|8388|ss|aes-128-gcm| p w |", shadowsocks("h", 8388, "aes-128-gcm", " p w "),
                 ""},
        LineCase{"marker with a stream cipher", "h|8388|SS|rc4-md5|pw", std::nullopt,
                 "加密方式 rc4-md5 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        LineCase{"marker with a 2022 method", "h|8388|ss|2022-blake3-aes-128-gcm|pw", std::nullopt,
                 "该节点为 Shadowsocks-2022 版（加密方式 2022-blake3-aes-128-gcm），需要 BLAKE3，当前版本暂不支持。"},
        LineCase{"marker with an unknown method", "h|8388|ss|rot13|pw", std::nullopt, "无法识别的加密方式：rot13。"},
        LineCase{"marker with a bad expiry", "h|8388|ss|aes-128-gcm|pw|soon", std::nullopt, kExpiry},
        LineCase{"unsupported method without marker reads as SOCKS5", "h|8388|rc4-md5|pw",
                 socks("h", 8388, "rc4-md5", "pw"), ""},
        // Without a supported method the blank third field is a SOCKS5 user name, the method text
        // its password, and a fifth field its expiry.
        LineCase{"blank marker before an unsupported method reads as SOCKS5", "h|8388||rc4-md5",
                 socks("h", 8388, "", "rc4-md5"), ""},
        LineCase{"blank marker, unsupported method and password", "h|8388||rc4-md5|pw", std::nullopt, kExpiry}));

// For SOCKS5, the user is trimmed and the password is not. The sixth field splits at dashes,
// commas, semicolons and blanks. Digits are taken from each token, and tokens with no digits, zero
// tokens and repeats are dropped. The rest are joined by dashes, so "3, 05;3 0 x7" gives "3-05-7",
// while "01" and "1" stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Socks5Fields, ParseManyLineTest,
    ::testing::Values(
        LineCase{"no authentication", "h|1080||", socks("h", 1080, "", ""), ""},
        LineCase{"user trimmed, password not", "h|1080| u | p |2025-01-01",
                 socks("h", 1080, "u", " p ", DateOnly{2025, 1, 1}), ""},
        LineCase{"blank expiry before numbers", "h|1080|u|p| |3, 05;3 0 x7",
                 socks("h", 1080, "u", "p", std::nullopt, "3-05-7"), ""},
        LineCase{"numbers 01 and 1 differ", "h|1080|u|p||01-1--1", socks("h", 1080, "u", "p", std::nullopt, "01-1"),
                 ""},
        LineCase{"numbers that are all zero or empty", "h|1080|u|p||0;x;-", socks("h", 1080, "u", "p"), ""},
        LineCase{"fields beyond the numbers ignored", "h|1080|u|p||2|extra",
                 socks("h", 1080, "u", "p", std::nullopt, "2"), ""}));

struct DateCase {
  const char* text;
  std::optional<DateOnly> want;  // none: refused
};

// A dashed date needs a two-digit month and day. It may be followed by "-", one blank or T and
// then H:MM:SS or HH:MM:SS, with any fraction. Slashed and dotted dates take one or two digits and
// no time. Impossible days, mixed separators, three-digit parts, a bare point, a zone letter,
// double blanks and full-width digits are refused.
TEST(ParseMany, ReadsExpiryDatesInTheirWrittenForms) {
  const DateCase cases[] = {
      {"2024-02-29", DateOnly{2024, 2, 29}},
      {"2024/2/5", DateOnly{2024, 2, 5}},
      {"2024/02/05", DateOnly{2024, 2, 5}},
      {"2024.02.05", DateOnly{2024, 2, 5}},
      {"2024.2.5", DateOnly{2024, 2, 5}},
      {"2024-02-29-12:00:00", DateOnly{2024, 2, 29}},
      {"2024-02-29 12:00:00", DateOnly{2024, 2, 29}},
      {"2024-02-29T23:59:59", DateOnly{2024, 2, 29}},
      {"2024-02-29 1:02:03", DateOnly{2024, 2, 29}},
      {"2024-02-29T00:00:00.123456789123", DateOnly{2024, 2, 29}},
      {" 2025-01-01 ", DateOnly{2025, 1, 1}},
      {"2024/2/30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2023.2.29", std::nullopt},
      {"2024-1-2", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"24-02-05", std::nullopt},
      {"2024/002/05", std::nullopt},
      {"2024/02-05", std::nullopt},
      {"2024/02/05 12:00:00", std::nullopt},
      {"2024-02-29T24:00:00", std::nullopt},
      {"2024-02-29 12:60:00", std::nullopt},
      {"2024-02-29 12:00:60", std::nullopt},
      {"2024-02-29 12:0:00", std::nullopt},
      {"2024-02-29 123:00:00", std::nullopt},
      {"2024-02-29 12:00", std::nullopt},
      {"2024-02-29 12:00:00.", std::nullopt},
      {"2024-02-29 12:00:00Z", std::nullopt},
      {"2024-02-29  12:00:00", std::nullopt},
      {"２０２４-02-29", std::nullopt},
  };
  for (const DateCase& c : cases) {
    // Each date is the fifth field of an otherwise valid SOCKS5 line, so any refusal comes from
    // the date itself.
    const std::string line = std::string("h|1|u|p|") + c.text;
    ParsedNodes parsed = parse(line);
    if (c.want) {
      ASSERT_EQ(parsed.Nodes.size(), 1u) << c.text;
      EXPECT_EQ(parsed.Nodes.front().ExpiresOn, c.want) << c.text;
    } else {
      EXPECT_THAT(parsed.Errors, ElementsAre(NodeParseError{1, kExpiry, line})) << c.text;
    }
  }
}

// Both a SOCKS5 line and a Shadowsocks line are checked, so the defaults must hold for either
// protocol.
TEST(ParseMany, NewNodesCarryDefaults) {
  ParsedNodes parsed = parse("h|1|u|p\nh|2|ss|aes-128-gcm|pw");
  ASSERT_EQ(parsed.Nodes.size(), 2u);
  for (const NodeRecord& node : parsed.Nodes) {
    EXPECT_TRUE(node.Enabled);
    EXPECT_EQ(node.ID, "");
    EXPECT_EQ(node.Region, "未知地区");
    EXPECT_EQ(node.LastHealth, "未验证");
    ASSERT_EQ(node.MacAddress.size(), 17u);  // the form itself is GenerateMAC's, tested with it
    EXPECT_NE(std::string_view("26AE").find(node.MacAddress[1]), std::string_view::npos) << node.MacAddress;
    EXPECT_EQ(node.UdpCapable, 0);
    EXPECT_FALSE(node.LastLatencyMs.has_value());
  }
  // Each node draws its own address, so two nodes in one import differ.
  EXPECT_NE(parsed.Nodes[0].MacAddress, parsed.Nodes[1].MacAddress);
}

TEST(ParseMany, ReportsEachBadLineWithItsNumberAndGoesOn) {
  const std::string text =
      "good-1|1|u|p\n"
      "\n"
      "  only|two  \n"
      "bad_host|1|u|p\n"
      "good-2|2|u|p\n"
      "h|3|ss|rc4|pw\n"
      "h|4|u|p|never\n"
      "good-1|1|u|other\n"
      "good-3|3|ss|aes-128-gcm|pw\n";
  ParsedNodes parsed = parse(text);
  ASSERT_EQ(parsed.Nodes.size(), 3u);
  EXPECT_EQ(parsed.Nodes[0].Host, "good-1");
  EXPECT_EQ(parsed.Nodes[1].Host, "good-2");
  EXPECT_EQ(parsed.Nodes[2].Host, "good-3");
  EXPECT_THAT(parsed.Errors,
              ElementsAre(NodeParseError{3, kFormat, "only|two"}, NodeParseError{4, kHostPort, "bad_host|1|u|p"},
                          NodeParseError{6, "加密方式 rc4 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。", "h|3|ss|rc4|pw"},
                          NodeParseError{7, kExpiry, "h|4|u|p|never"},
                          NodeParseError{8, kDuplicate, "good-1|1|u|other"}));
}

TEST(ParseMany, NumbersLinesAlikeForEveryLineEnd) {
  const std::vector<std::string> lines = {"a|1|u|p", "", "bad", "   ", "b|2|u|p", "worse", ""};
  const std::vector<std::string> endings = {"\n", "\r\n", "\r"};
  std::string lf;
  std::string mixed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lf += lines[i] + "\n";
    // Line ends cycle through LF, CRLF and CR.
    mixed += lines[i] + endings[i % endings.size()];
  }
  const ParsedNodes fromLF = parse(lf);
  const ParsedNodes fromMixed = parse(mixed);
  EXPECT_THAT(fromLF.Errors, ElementsAre(NodeParseError{3, kFormat, "bad"}, NodeParseError{6, kFormat, "worse"}));
  EXPECT_EQ(fromMixed.Errors, fromLF.Errors);
  ASSERT_EQ(fromMixed.Nodes.size(), 2u);
  EXPECT_EQ(fromMixed.Nodes[1].Host, "b");
}

TEST(ParseMany, CountsCRLFAsOneLineEndAndLFCRAsTwo) {
  EXPECT_THAT(parse("x\r\ny").Errors, ElementsAre(NodeParseError{1, kFormat, "x"}, NodeParseError{2, kFormat, "y"}));
  EXPECT_THAT(parse("x\n\ry").Errors, ElementsAre(NodeParseError{1, kFormat, "x"}, NodeParseError{3, kFormat, "y"}));
}

TEST(ParseMany, ReadsEmptyAndBlankTextsAsNothing) {
  // Empty text, bare line ends and blank-only lines yield neither nodes nor errors.
  for (const char* text : {"", "\n\n", " \r\n\t\r"}) {
    ParsedNodes parsed = parse(text);
    EXPECT_THAT(parsed.Nodes, IsEmpty());
    EXPECT_THAT(parsed.Errors, IsEmpty());
  }
}

struct DuplicateCase {
  const char* label;
  std::vector<NodeRecord> existing;
  std::string text;
  // These are the line numbers expected to be refused, in order. Every error must carry
  // kDuplicate, and lines not listed must be accepted.
  std::vector<std::int32_t> duplicateLines;
};

void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.label; }

// Id, password and MAC are fixed, so cases differ only in host, port, protocol, method and user.
NodeRecord existingNode(std::string host, std::int32_t port, std::string protocol, std::string method,
                        std::string username) {
  NodeRecord node = test::MakeNode({.id = "1", .host = std::move(host), .port = port, .username = std::move(username),
                                    .protocol = std::move(protocol), .method = std::move(method)});
  node.Password = "old";
  node.MacAddress = "02-00-00-00-00-01";
  return node;
}

class ParseManyDuplicateTest : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(ParseManyDuplicateTest, RefusesLinesWhoseNodeIsAlreadyThere) {
  const DuplicateCase& c = GetParam();
  ParsedNodes parsed = parse(c.text, c.existing);
  std::vector<std::int32_t> lines;
  for (const NodeParseError& e : parsed.Errors) {
    EXPECT_EQ(e.Message, kDuplicate) << e.Source;
    lines.push_back(e.LineNumber);
  }
  EXPECT_EQ(lines, c.duplicateLines);
}

// The duplicate key is the host compared without case or brackets, the port, the protocol, the
// normalised method, and the user trimmed and compared without case. The password is not part of
// it. Existing nodes are keyed the same way, so a protocol of "ss", or a method with no protocol,
// counts as Shadowsocks there.
INSTANTIATE_TEST_SUITE_P(
    Keys, ParseManyDuplicateTest,
    ::testing::Values(
        DuplicateCase{"same line twice", {}, "h|1|u|p\nh|1|u|p", {2}},
        // One key with the list's save-time check: were "User" and "user" two nodes here, saving
        // the import would fail as a whole.
        DuplicateCase{"user names differing in case", {}, "h|1|User|p\nh|1|user|q", {2}},
        DuplicateCase{"user names differing in blanks", {}, "h|1|u|p\nh|1| u |q", {2}},
        DuplicateCase{"hosts differing in case", {}, "Node.Example|1|u|p\nnode.EXAMPLE|1|u|q", {2}},
        DuplicateCase{"bracketed and bare IPv6", {}, "[::1]|1|u|p\n::1|1|u|q", {2}},
        DuplicateCase{"other port", {}, "h|1|u|p\nh|2|u|p", {}},
        DuplicateCase{"other user", {}, "h|1|u|p\nh|1|v|p", {}},
        DuplicateCase{"SOCKS5 and Shadowsocks on one port", {}, "h|1|u|p\nh|1|ss|aes-128-gcm|p", {}},
        DuplicateCase{"method spellings of one method", {}, "h|1|ss|AES_128_GCM|a\nh|1|aead-aes-128-gcm|b", {2}},
        DuplicateCase{"other method", {}, "h|1|ss|aes-128-gcm|a\nh|1|ss|aes-256-gcm|a", {}},
        DuplicateCase{"existing Shadowsocks node, another password",
                      {existingNode("h", 1, "shadowsocks", "aes-128-gcm", "")},
                      "h|1|ss|aes-128-gcm|new\nH|1|aes-128-gcm|newer",
                      {1, 2}},
        DuplicateCase{"existing node with protocol ss", {existingNode(" H ", 1, "ss", "AES-128-GCM", "")},
                      "h|1|ss|aes-128-gcm|new", {1}},
        DuplicateCase{"existing node with a method and no protocol", {existingNode("h", 1, "", "aes-128-gcm", "")},
                      "h|1|ss|aes-128-gcm|new", {1}},
        DuplicateCase{"existing SOCKS5 node", {existingNode("h", 1, "", "", "User ")}, "h|1|user|p\nh|1|other|p",
                      {1}}));

// Whatever the reader accepts on top of a saved list can itself be saved: the two agree on what a
// duplicate is.
TEST(ParseMany, AcceptsOnlyWhatTheListCanSave) {
  std::vector<NodeRecord> existing = {existingNode("h", 1, "", "aes-128-gcm", ""),
                                      existingNode("h", 2, "", "", "Admin")};
  ParsedNodes parsed = parse(
      "h|1|ss|aes-128-gcm|x\nh|2|admin|x\nh|2|ADMIN|y\nh|3|User|p\nh|3|user|q\nH|3|USER|r\nh|4|ss|aes-256-gcm|z", existing);
  EXPECT_EQ(parsed.Nodes.size(), 2u);
  EXPECT_EQ(parsed.Errors.size(), 5u);
  std::vector<NodeRecord> all = existing;
  all.insert(all.end(), parsed.Nodes.begin(), parsed.Nodes.end());
  // NormalizeNodes must accept the existing nodes together with everything imported.
  EXPECT_TRUE(NormalizeNodes(all).ok());
}

NodeRecord storedNode(std::string protocol, std::string method, std::string username, std::string password,
                      std::optional<DateOnly> expires) {
  NodeRecord node = test::MakeNode({.id = "7", .host = "node.example", .port = 8388, .username = std::move(username),
                                    .password = std::move(password), .protocol = std::move(protocol),
                                    .method = std::move(method)});
  node.ExpiresOn = expires;
  // Numbers, region and MAC are set to show that Serialize leaves them out of the line.
  node.SimulatorNumbers = "1-2";
  node.Region = "日本";
  node.MacAddress = "02-00-00-00-00-01";
  return node;
}

// A protocol of "shadowsocks", compared trimmed and without case, writes the marker "Shadowsocks",
// then the method, the password and an ISO expiry. Any other protocol, even "ss", writes host,
// port, user and password. Values are written as stored, without trimming or escaping.
TEST(Serialize, WritesTheLineForm) {
  struct {
    const char* label;
    NodeRecord node;
    std::string want;
  } cases[] = {
      {"Shadowsocks with expiry", storedNode("shadowsocks", "aes-256-gcm", "", "pw", DateOnly{2025, 3, 1}),
       "node.example|8388|Shadowsocks|aes-256-gcm|pw|2025-03-01"},
      {"Shadowsocks in another case with blanks", storedNode(" ShadowSocks ", "aes-128-gcm", "", "pw", std::nullopt),
       "node.example|8388|Shadowsocks|aes-128-gcm|pw"},
      {"SOCKS5", storedNode("", "", "user", "pw", std::nullopt), "node.example|8388|user|pw"},
      {"SOCKS5 with expiry", storedNode("", "", "user", "pw", DateOnly{2024, 2, 29}),
       "node.example|8388|user|pw|2024-02-29"},
      {"SOCKS5 without authentication", storedNode("", "", "", "", std::nullopt), "node.example|8388||"},
      {"other protocol names write the SOCKS5 form", storedNode("ss", "aes-128-gcm", "", "pw", std::nullopt),
       "node.example|8388||pw"},
      {"values as stored", storedNode("", "", " u ", "a|b", std::nullopt), "node.example|8388| u |a|b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serialize(c.node), c.want) << c.label;
}

TEST(Serialize, ReadsBackAsTheSameNode) {
  const NodeRecord nodes[] = {
      storedNode("shadowsocks", "chacha20-ietf-poly1305", "", "pw", DateOnly{2025, 3, 1}),
      storedNode("shadowsocks", "aes-128-gcm", "", "", std::nullopt),
      storedNode("", "", "user", "p w", DateOnly{2024, 12, 31}),
      storedNode("", "", "", "", std::nullopt),
  };
  for (const NodeRecord& node : nodes) {
    // The line is read back with no existing nodes, so it cannot be refused as a duplicate of the
    // node it came from.
    const std::string line = Serialize(node);
    ParsedNodes parsed = parse(line);
    ASSERT_EQ(parsed.Nodes.size(), 1u) << line;
    Fields want = fieldsOf(node);
    want.numbers = "";  // not part of the line
    EXPECT_EQ(fieldsOf(parsed.Nodes.front()), want) << line;
  }
}

TEST(Serialize, PasswordWithABarDoesNotReadBack) {
  const std::string line = Serialize(storedNode("shadowsocks", "aes-128-gcm", "", "a|b", DateOnly{2025, 3, 1}));
  EXPECT_EQ(line, "node.example|8388|Shadowsocks|aes-128-gcm|a|b|2025-03-01");
  ParsedNodes parsed = parse(line);
  // The "b" lands where the expiry belongs.
  EXPECT_THAT(parsed.Nodes, IsEmpty());
  EXPECT_THAT(parsed.Errors, ElementsAre(NodeParseError{1, kExpiry, line}));
}

}  // namespace
}  // namespace talvex::core
