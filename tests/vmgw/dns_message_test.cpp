// DNS messages: names, QTYPE, the first A record, the question and its comparison, the answers the
// proxy makes, the NAT-path answer, the cache key, the TCP frame and length, the probe's query and
// the public-address test.
#include "vmgw/dns_message.hpp"

#include <string>

#include <gtest/gtest.h>

#include "contracts/error.hpp"
#include "dns_builder.hpp"

namespace talvex::vmgw {
namespace {

using testing::dnsAnswerA;
using testing::dnsHeader;
using testing::dnsQuery;
using testing::put16;
using testing::putName;
using testing::putQuestion;
using testing::putRecord;

// Appends raw bytes after a header, to build messages the builders cannot write, such as cut or
// malformed questions.
DNSBytes dnsWithTail(DNSBytes head, std::initializer_list<std::uint8_t> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct DNSSkipCase {
  const char* name;
  DNSBytes msg;
  std::size_t pos;
  std::optional<std::size_t> end;
};

// end is the offset just past the name, or nullopt when the name runs off the message. A pointer
// ends the name after its two bytes without being followed, so C0 0C at 0 ends at 2 even though
// offset 12 does not exist.
TEST(SkipDNSName, EndsAfterTheZeroByteOrTwoBytesAfterAPointer) {
  const DNSSkipCase cases[] = {
      {"root", {0}, 0, 1},
      {"two labels", {1, 'a', 2, 'b', 'c', 0, 0xFF}, 0, 6},
      {"pointer at once", {0xC0, 0x0C, 0xFF}, 0, 2},
      {"label then pointer", {1, 'a', 0xC0, 0x0C}, 0, 4},
      {"from an offset", {0xFF, 0xFF, 1, 'x', 0}, 2, 5},
      {"no zero byte", {1, 'a'}, 0, std::nullopt},
      {"label past the end", {5, 'a', 'b'}, 0, std::nullopt},
      {"pointer cut", {1, 'a', 0xC0}, 0, std::nullopt},
      {"start past the end", {0}, 1, std::nullopt},
      {"empty", {}, 0, std::nullopt},
  };
  for (const DNSSkipCase& c : cases) {
    EXPECT_EQ(skipDNSName(c.msg, c.pos), c.end) << c.name;
  }
}

struct DNSQTypeCase {
  const char* name;
  DNSBytes msg;
  std::uint16_t qtype;
};

// Any failure reads as QTYPE 0. With a root name at byte 12, the bytes 00 0F that follow it give
// 15.
TEST(DNSQType, ReadsTheTwoBytesAfterTheQuestionName) {
  const DNSQTypeCase cases[] = {
      {"A", dnsQuery(1, "example.com"), kDNSTypeA},
      {"AAAA", dnsQuery(1, "example.com", kDNSTypeAAAA), kDNSTypeAAAA},
      {"root name", dnsWithTail(dnsHeader(1, 0x0100, 1), {0, 0x00, 0x0F}), 15},
      {"one QTYPE byte only", dnsWithTail(dnsHeader(1, 0x0100, 1), {0, 0x00}), 0},
      {"no zero byte", dnsWithTail(dnsHeader(1, 0x0100, 1), {3, 'c', 'o', 'm'}), 0},
      {"label past the end", dnsWithTail(dnsHeader(1, 0x0100, 1), {9, 'c'}), 0},
      {"header only", dnsHeader(1, 0x0100, 1), 0},
  };
  for (const DNSQTypeCase& c : cases) {
    EXPECT_EQ(dnsQType(c.msg), c.qtype) << c.name;
  }
}

// A CNAME record for the question's name: RDATA is a name of its own.
void dnsPutCNAME(DNSBytes& out, std::string_view target) {
  // The target is encoded first so that RDLENGTH can be its encoded size; edge.example.net takes
  // 18 bytes.
  DNSBytes data;
  putName(data, target);
  out.push_back(0xC0);
  out.push_back(0x0C);
  put16(out, 5);    // TYPE CNAME
  put16(out, 1);    // CLASS IN
  // The 32-bit TTL is written as two 16-bit halves, 0 then 60.
  put16(out, 0);    // TTL
  put16(out, 60);
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

DNSBytes dnsCNAMEThenA() {
  // ANCOUNT is 2 with the CNAME first, so reaching the A record requires skipping the CNAME's
  // RDATA by its RDLENGTH.
  DNSBytes out = dnsHeader(7, 0x8180, 1, 2);
  putQuestion(out, "www.example.com", kDNSTypeA);
  dnsPutCNAME(out, "edge.example.net");
  putRecord(out, kDNSTypeA, {93, 184, 216, 34});
  return out;
}

DNSBytes dnsCut(DNSBytes msg, std::size_t drop) {
  // Drops the last drop bytes; drop must not exceed the size.
  msg.resize(msg.size() - drop);
  return msg;
}

struct DNSARecordCase {
  const char* name;
  DNSBytes answer;
  std::optional<IPv4> address;
};

TEST(FirstARecord, StepsOverQuestionsAndOtherRecordsToTheFirstA) {
  DNSBytes twoA = dnsHeader(7, 0x8180, 1, 2);
  putQuestion(twoA, "example.com", kDNSTypeA);
  putRecord(twoA, kDNSTypeA, {1, 1, 1, 1});
  putRecord(twoA, kDNSTypeA, {2, 2, 2, 2});
  DNSBytes aWithSixBytes = dnsHeader(7, 0x8180, 1, 1);
  putQuestion(aWithSixBytes, "example.com", kDNSTypeA);
  putRecord(aWithSixBytes, kDNSTypeA, {1, 2, 3, 4, 5, 6});
  DNSBytes aaaaOnly = dnsHeader(7, 0x8180, 1, 1);
  putQuestion(aaaaOnly, "example.com", kDNSTypeAAAA);
  putRecord(aaaaOnly, kDNSTypeAAAA, {0x20, 1, 0xD, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  DNSBytes twoQuestions = dnsHeader(7, 0x8180, 2, 1);
  putQuestion(twoQuestions, "a.example", kDNSTypeA);
  putQuestion(twoQuestions, "b.example", kDNSTypeA);
  putRecord(twoQuestions, kDNSTypeA, {10, 0, 0, 9});
  DNSBytes countsMoreThanHeld = dnsHeader(7, 0x8180, 1, 3);
  putQuestion(countsMoreThanHeld, "example.com", kDNSTypeA);
  dnsPutCNAME(countsMoreThanHeld, "x.example");

  // Only a TYPE A record with exactly 4 bytes of data counts, and every question in QDCOUNT is
  // stepped over. An ANCOUNT above the records held gives nullopt, as does a cut record or a
  // message shorter than the 12-byte header. Dropping 6 bytes removes the address and half of
  // RDLENGTH.
  const DNSARecordCase cases[] = {
      {"CNAME then A", dnsCNAMEThenA(), IPv4{93, 184, 216, 34}},
      {"one A", dnsAnswerA(7, "example.com", {203, 0, 113, 7}), IPv4{203, 0, 113, 7}},
      {"two A: the first", twoA, IPv4{1, 1, 1, 1}},
      {"A with six bytes of data", aWithSixBytes, std::nullopt},
      {"AAAA only", aaaaOnly, std::nullopt},
      {"two questions", twoQuestions, IPv4{10, 0, 0, 9}},
      {"no records", dnsHeader(7, 0x8180, 0, 0), std::nullopt},
      {"ANCOUNT above what is held", countsMoreThanHeld, std::nullopt},
      {"A data cut", dnsCut(dnsAnswerA(7, "example.com", {1, 2, 3, 4}), 1), std::nullopt},
      {"record header cut", dnsCut(dnsAnswerA(7, "example.com", {1, 2, 3, 4}), 6), std::nullopt},
      {"question cut", dnsCut(dnsQuery(7, "example.com"), 2), std::nullopt},
      {"11 bytes", DNSBytes(11, 0), std::nullopt},
  };
  for (const DNSARecordCase& c : cases) {
    EXPECT_EQ(firstARecord(c.answer), c.address) << c.name;
  }
}

TEST(DNSID, ReadsAndReplacesBytes0And1) {
  const DNSBytes query = dnsQuery(0x1234, "example.com");
  EXPECT_EQ(dnsID(query), 0x1234);
  // withDNSID rewrites only bytes 0 and 1; a message too short to hold an ID comes back unchanged.
  const DNSBytes replaced = withDNSID(query, 0xBEEF);
  EXPECT_EQ(dnsID(replaced), 0xBEEF);
  EXPECT_TRUE(std::equal(query.begin() + 2, query.end(), replaced.begin() + 2));
  EXPECT_EQ(withDNSID(DNSBytes{0x01}, 7), DNSBytes{0x01});
}

struct DNSQuestionCase {
  const char* name;
  DNSBytes a;
  DNSBytes b;
  bool same;
};

TEST(DNSQuestion, EqualWhenNamesMatchWithoutCaseAndTypeAndClassMatch) {
  DNSBytes classCH = dnsHeader(1, 0x0100, 1);
  putQuestion(classCH, "example.com", kDNSTypeA, 3);
  DNSBytes twoQuestions = dnsHeader(1, 0x0100, 2);
  putQuestion(twoQuestions, "example.com", kDNSTypeA);
  putQuestion(twoQuestions, "example.org", kDNSTypeA);
  // 'A' (0x41) and 'a' (0x61) as QTYPE bytes: type, unlike name letters, is compared exactly.
  DNSBytes typeUpper = dnsWithTail(dnsHeader(1, 0x0100, 1), {1, 'x', 0, 0x00, 0x41, 0, 1});
  DNSBytes typeLower = dnsWithTail(dnsHeader(1, 0x0100, 1), {1, 'x', 0, 0x00, 0x61, 0, 1});

  // Names compare without regard to letter case but include their length bytes, so ab.c and a.bc
  // differ. Two messages with no question compare equal, while a header shorter than 12 bytes
  // never matches, not even itself.
  const DNSQuestionCase cases[] = {
      {"same query, other ID", dnsQuery(1, "example.com"), dnsQuery(2, "example.com"), true},
      {"answer to the query", dnsQuery(1, "example.com"), dnsAnswerA(9, "example.com", {1, 2, 3, 4}), true},
      {"case differs", dnsQuery(1, "Example.COM"), dnsQuery(1, "example.com"), true},
      {"other name", dnsQuery(1, "example.com"), dnsQuery(1, "example.org"), false},
      {"other type", dnsQuery(1, "example.com"), dnsQuery(1, "example.com", kDNSTypeAAAA), false},
      {"other class", dnsQuery(1, "example.com"), classCH, false},
      {"QTYPE bytes that look like letters", typeUpper, typeLower, false},
      {"two questions against one", twoQuestions, dnsQuery(1, "example.com"), false},
      {"label boundaries differ", dnsQuery(1, "ab.c"), dnsQuery(1, "a.bc"), false},
      {"no question", dnsHeader(1, 0x8180, 0), dnsHeader(1, 0x8180, 0), true},
      {"question cut", dnsCut(dnsQuery(1, "example.com"), 1), dnsQuery(1, "example.com"), false},
      {"header cut", DNSBytes(11, 0), DNSBytes(11, 0), false},
  };
  for (const DNSQuestionCase& c : cases) {
    EXPECT_EQ(sameDNSQuestion(c.a, c.b), c.same) << c.name;
    // Each pair is also checked swapped, so the result must not depend on which side is longer or
    // parsed first.
    EXPECT_EQ(sameDNSQuestion(c.b, c.a), c.same) << c.name << " (swapped)";
  }
}

TEST(DNSQuestion, IsTheSectionAfterTheHeader) {
  const DNSBytes answer = dnsAnswerA(1, "a.b", {1, 2, 3, 4});
  // Only the name, QTYPE and QCLASS come back; the A record after the question is left out, giving
  // 9 bytes for a.b.
  const auto question = dnsQuestion(answer);
  ASSERT_TRUE(question);
  const DNSBytes expected = {1, 'a', 1, 'b', 0, 0, 1, 0, 1};  // a.b, QTYPE 1, QCLASS 1
  EXPECT_EQ(DNSBytes(question->begin(), question->end()), expected);
}

// A query with RD and CD set and an OPT record after the question, as a stub resolver sends it.
DNSBytes dnsQueryWithOPT() {
  // Flags 0x0110 are RD and CD, and ARCOUNT 1 counts the OPT record appended after the question.
  DNSBytes out = dnsHeader(0xABCD, 0x0110, 1, 0, 0, 1);
  putQuestion(out, "example.com", kDNSTypeAAAA);
  const std::uint8_t opt[] = {0, 0, 41, 0x10, 0, 0, 0, 0, 0, 0, 0};  // root, OPT, 4096, no options
  out.insert(out.end(), std::begin(opt), std::end(opt));
  return out;
}

TEST(DNSMadeAnswers, CopyTheQueryWithQRSetAndNoRecords) {
  const DNSBytes query = dnsQueryWithOPT();
  struct Case {
    const char* name;
    DNSBytes answer;
    std::uint8_t byte3;
  };
  const Case cases[] = {
      // CD (0x10) kept, RA set, RCODE 0.
      {"AAAA empty answer", dnsEmptyAnswer(query), 0x90},
      // CD kept, RCODE 2.
      {"SERVFAIL", dnsServFail(query), 0x12},
  };
  for (const Case& c : cases) {
    // The made answers keep the query's length and every byte from 12 on, including the question
    // and the OPT record. Bytes 6 to 11, which hold ANCOUNT, NSCOUNT and ARCOUNT, are zeroed.
    ASSERT_EQ(c.answer.size(), query.size()) << c.name;
    EXPECT_EQ(dnsID(c.answer), 0xABCD) << c.name;
    EXPECT_EQ(c.answer[2], 0x81) << c.name;  // QR set, RD kept
    EXPECT_EQ(c.answer[3], c.byte3) << c.name;
    EXPECT_EQ(c.answer[4], 0) << c.name;  // QDCOUNT kept: 1
    EXPECT_EQ(c.answer[5], 1) << c.name;
    for (std::size_t i = 6; i < 12; ++i) EXPECT_EQ(c.answer[i], 0) << c.name << " byte " << i;
    EXPECT_TRUE(std::equal(query.begin() + 12, query.end(), c.answer.begin() + 12)) << c.name;
  }
  // A query whose byte 3 had RCODE bits set loses them.
  DNSBytes odd = dnsQuery(1, "example.com");
  // 0xAF carries RCODE 15. Both answers keep the high nibble 0xA0 and write their own RCODE: 2 for
  // SERVFAIL, 0 for the empty answer.
  odd[3] = 0xAF;
  EXPECT_EQ(dnsServFail(odd)[3], 0xA2);
  EXPECT_EQ(dnsEmptyAnswer(odd)[3], 0xA0);
}

// An answer of exactly `size` bytes to dnsQuery(5, "example.com"): A records padded by a TXT one.
DNSBytes dnsAnswerOfSize(std::size_t size) {
  DNSBytes out = dnsHeader(5, 0x8183, 1, 2, 0, 0);  // RCODE 3 in the answer, to see it kept
  putQuestion(out, "example.com", kDNSTypeA);
  putRecord(out, kDNSTypeA, {1, 2, 3, 4});
  const std::size_t txtHeader = 12;  // pointer, TYPE, CLASS, TTL, RDLENGTH
  // Before the TXT record the message is 12 header + 17 question + 16 A record = 45 bytes. Size
  // 100 therefore leaves 100 - 45 - 12 = 43 bytes of TXT data, and size must be at least 57.
  const std::size_t data = size - out.size() - txtHeader;
  out.push_back(0xC0);
  out.push_back(0x0C);
  put16(out, 16);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(data));
  // Pads with 'x' up to exactly size, filling the TXT data that RDLENGTH announced.
  out.resize(size, 'x');
  return out;
}

TEST(ForNATPath, AnswersLongerThan1472BytesBecomeHeaderAndQuestionWithTC) {
  const DNSBytes query = dnsQuery(5, "example.com");
  struct Case {
    std::size_t size;
    bool truncated;
  };
  // 1472 passes unchanged and 1473 is cut. 65535 needs 65478 bytes of TXT data, which still fits
  // RDLENGTH's 16 bits.
  const Case cases[] = {{100, false}, {1472, false}, {1473, true}, {3000, true}, {65535, true}};
  for (const Case& c : cases) {
    const DNSBytes answer = dnsAnswerOfSize(c.size);
    ASSERT_EQ(answer.size(), c.size);
    const DNSBytes sent = forNATPath(query, answer);
    if (!c.truncated) {
      EXPECT_EQ(sent, answer) << c.size;
      continue;
    }
    // The answer's flags 0x8183 gain TC (0x0200) to give 0x8383 and keep RCODE 3. The question is
    // taken from the query, as the cut-query case below shows.
    DNSBytes expected = dnsHeader(5, 0x8383, 1);  // QR RD TC RA, RCODE 3; one question, no records
    putQuestion(expected, "example.com", kDNSTypeA);
    EXPECT_EQ(sent, expected) << c.size;
  }
  // A query whose question cannot be read: the answer's header alone, no question.
  EXPECT_EQ(forNATPath(dnsCut(query, 3), dnsAnswerOfSize(2000)), dnsHeader(5, 0x8383, 0));
}

TEST(DNSCacheKey, IsEverythingAfterTheHeaderInLowerCase) {
  const DNSBytes query = dnsQuery(0x55AA, "WWW.Example.com");
  const std::string expected = std::string("\x03www\x07" "example\x03" "com\x00\x00\x01\x00\x01", 21);
  EXPECT_EQ(dnsCacheKey(query), expected);
  EXPECT_EQ(dnsCacheKey(dnsQuery(1, "www.example.com")), dnsCacheKey(query));  // the ID is not in it
  // The OPT record after the question is part of the key, so the same AAAA question gives
  // different keys with and without it.
  EXPECT_NE(dnsCacheKey(dnsQueryWithOPT()), dnsCacheKey(dnsQuery(1, "example.com", kDNSTypeAAAA)));
  EXPECT_EQ(dnsCacheKey(DNSBytes(12, 0)), "");
}

TEST(DNSOverTCP, FramesTheQueryWithItsLength) {
  const DNSBytes query = dnsQuery(1, "a.b");
  // This expected frame is valid only while the query is under 256 bytes, so that its high length
  // byte is 0.
  DNSBytes expected = {0x00, static_cast<std::uint8_t>(query.size())};  // length, big-endian
  expected.insert(expected.end(), query.begin(), query.end());
  EXPECT_EQ(frameDNSOverTCP(query), expected);
  // 300 bytes give the length bytes 0x01 0x2C.
  const DNSBytes big(300, 0);
  EXPECT_EQ(frameDNSOverTCP(big)[0], 0x01);
  EXPECT_EQ(frameDNSOverTCP(big)[1], 0x2C);
}

TEST(DNSOverTCP, RefusesAnnouncedLengthsBelow12OrAbove4096) {
  struct Case {
    std::size_t length;
    bool ok;
  };
  // The bounds 12 and 4096 are accepted and their neighbours refused. The two bytes are read
  // big-endian, so 4097 arrives as 0x10 0x01.
  const Case cases[] = {{0, false}, {11, false}, {12, true}, {512, true}, {4096, true},
                        {4097, false}, {5000, false}, {65535, false}};
  for (const Case& c : cases) {
    const auto got = dnsTCPAnswerLength(static_cast<std::uint8_t>(c.length >> 8), static_cast<std::uint8_t>(c.length));
    ASSERT_EQ(got.ok(), c.ok) << c.length;
    if (c.ok) {
      EXPECT_EQ(*got, c.length);
    } else {
      // A refused length is reported with the number it announced.
      EXPECT_EQ(got.error().message(), "DNS over TCP 应答长度异常: " + std::to_string(c.length));
    }
  }
}

TEST(BuildDNSQuery, MakesAHeaderWithRDAndOneAQuestion) {
  const DNSBytes expected = {
      0x12, 0x34,                           // ID
      0x01, 0x00,                           // flags: RD
      0x00, 0x01, 0x00, 0x00,               // QDCOUNT 1, ANCOUNT 0
      0x00, 0x00, 0x00, 0x00,               // NSCOUNT 0, ARCOUNT 0
      3, 'w', 'w', 'w', 2, 'q', 'q', 3, 'c', 'o', 'm', 0,  // www.qq.com
      0x00, 0x01, 0x00, 0x01,               // QTYPE A, QCLASS IN
  };
  // Unlike the question builders, this checks the flags and the name's labels byte for byte
  // against a hand-written form.
  EXPECT_EQ(buildDNSQuery("www.qq.com", 0x1234), expected);
  EXPECT_EQ(dnsQType(buildDNSQuery("example.com", 1)), kDNSTypeA);
}

struct DNSPublicCase {
  std::vector<std::uint8_t> address;
  bool isPublic;
};

TEST(IsPublicIPv4, RefusesPrivateReservedAndNonIPv4Addresses) {
  // Builds an IPv4-mapped IPv6 address, ::ffff:a.b.c.d, which is judged by its last four bytes.
  auto mapped = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
  };
  // These cases sit at the edges of the refused ranges: 172.16 to 172.31, 100.64 to 100.127,
  // 169.254, 192.168, 10, 127, 0, and everything from 224 up. Any other 16-byte address is
  // refused, as is any length other than 4 or 16.
  const DNSPublicCase cases[] = {
      {{8, 8, 8, 8}, true},          {{1, 1, 1, 1}, true},          {{223, 5, 5, 5}, true},
      {{0, 1, 2, 3}, false},         {{10, 0, 0, 1}, false},        {{127, 0, 0, 1}, false},
      {{223, 255, 255, 255}, true},  {{224, 0, 0, 1}, false},       {{255, 255, 255, 255}, false},
      {{172, 15, 0, 1}, true},       {{172, 16, 0, 1}, false},      {{172, 31, 255, 255}, false},
      {{172, 32, 0, 1}, true},       {{192, 168, 170, 1}, false},   {{192, 169, 0, 1}, true},
      {{169, 254, 1, 1}, false},     {{169, 253, 1, 1}, true},      {{100, 63, 0, 1}, true},
      {{100, 64, 0, 1}, false},      {{100, 127, 255, 255}, false}, {{100, 128, 0, 1}, true},
      {mapped(8, 8, 4, 4), true},    {mapped(10, 1, 1, 1), false},
      {{0x20, 0x01, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x88}, false},  // IPv6
      {{8, 8, 8}, false},            {{}, false},
  };
  for (const DNSPublicCase& c : cases) {
    std::string text;
    // The address bytes joined with dots identify the failing case, since these cases have no name
    // field.
    for (std::uint8_t b : c.address) text += std::to_string(b) + ".";
    EXPECT_EQ(isPublicIPv4(c.address), c.isPublic) << text;
  }
}

}  // namespace
}  // namespace talvex::vmgw
