// How the DNS proxy asks servers: our own ID, the answers it takes, time limits, server order.
#include "vmgw/dns_upstream.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns_builder.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::dnsAnswerA;
using testing::dnsQuery;

// The proxy asks servers under an ID of its own. The test checks that 0xA5A5 shows up both in the
// returned struct and in the header of the bytes sent, that the question still matches the
// guest's, and that the sent query is exactly as long as the guest's query.
TEST(UpstreamQuery, CarriesOurOwnIDAndTheGuestsQuestion) {
  const DNSBytes guest = dnsQuery(0x1234, "example.com");
  const upstreamQuery sent = makeUpstreamQuery(guest, 0xA5A5);
  EXPECT_EQ(sent.id, 0xA5A5);
  EXPECT_EQ(dnsID(sent.bytes), 0xA5A5);
  EXPECT_TRUE(sameDNSQuestion(sent.bytes, guest));
  EXPECT_EQ(sent.bytes.size(), guest.size());
}

struct UpstreamTakeCase {
  const char* name;
  DNSBytes answer;
  bool taken;
};

// Each case is an upstream answer checked against the query sent under 0xA5A5. An answer is taken
// only when it carries that ID and the same question. Letter case in the name is ignored, so
// "EXAMPLE.com" passes. The guest's own ID 0x1234 is refused, and so are 11 bytes (short of a
// 12-byte header) and a header with no question.
TEST(UpstreamQuery, TakesOnlyAnswersWithOurIDAndTheSameQuestion) {
  const DNSBytes guest = dnsQuery(0x1234, "example.com");
  const upstreamQuery sent = makeUpstreamQuery(guest, 0xA5A5);
  const UpstreamTakeCase cases[] = {
      {"our ID, same question", dnsAnswerA(0xA5A5, "example.com", {203, 0, 113, 1}), true},
      {"our ID, question in other case", dnsAnswerA(0xA5A5, "EXAMPLE.com", {203, 0, 113, 1}), true},
      {"the guest's ID", dnsAnswerA(0x1234, "example.com", {203, 0, 113, 1}), false},
      {"another ID", dnsAnswerA(0x0001, "example.com", {203, 0, 113, 1}), false},
      {"our ID, another question", dnsAnswerA(0xA5A5, "example.org", {203, 0, 113, 1}), false},
      {"11 bytes", DNSBytes{0xA5, 0xA5, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0}, false},
      {"our ID, no question", testing::dnsHeader(0xA5A5, 0x8180, 0), false},
  };
  for (const UpstreamTakeCase& c : cases) {
    const auto got = takeUpstreamAnswer(guest, sent, c.answer);
    ASSERT_EQ(got.has_value(), c.taken) << c.name;
    if (!c.taken) continue;
    // A taken answer gets the guest's ID 0x1234 back in its first two bytes. Every byte after that
    // is the server's answer, unchanged.
    EXPECT_EQ(dnsID(*got), 0x1234) << c.name;  // the guest's ID restored
    EXPECT_TRUE(std::equal(c.answer.begin() + 2, c.answer.end(), got->begin() + 2)) << c.name;
  }
}

// `left` is the time remaining. A direct try is capped at 2500 ms and a remote try gets all of
// `left`. Direct tries stop at 200 ms or less and remote tries at 300 ms or less. For example,
// 2501 ms gives 2500 and 2501; 300 ms gives 300 and none; 200 ms gives neither, and so do zero and
// negative times.
TEST(UpstreamTimeLimits, StopBelowTheMinimumAndCapDirectTries) {
  struct Case {
    std::chrono::milliseconds left;
    std::optional<std::chrono::milliseconds> direct;
    std::optional<std::chrono::milliseconds> remote;
  };
  const Case cases[] = {
      {5000ms, 2500ms, 5000ms}, {2501ms, 2500ms, 2501ms}, {2500ms, 2500ms, 2500ms}, {1000ms, 1000ms, 1000ms},
      {301ms, 301ms, 301ms},    {300ms, 300ms, std::nullopt}, {201ms, 201ms, std::nullopt},
      {200ms, std::nullopt, std::nullopt}, {0ms, std::nullopt, std::nullopt}, {-5ms, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(directTryLimit(c.left), c.direct) << c.left.count();
    EXPECT_EQ(remoteTryLimit(c.left), c.remote) << c.left.count();
  }
}

// The configured remote servers are always asked in their given order. A server the guest chose is
// put in front only when it is public. The gateway's address, a loopback address, and a missing
// NAT entry (nullopt) add nothing.
TEST(RemoteServers, PutAPublicServerTheGuestChoseFirst) {
  const std::vector<std::string> remote = {"8.8.8.8", "1.1.1.1"};
  struct Case {
    const char* name;
    std::optional<IPv4> chosen;
    std::vector<std::string> servers;
  };
  const Case cases[] = {
      {"public", IPv4{9, 9, 9, 9}, {"9.9.9.9", "8.8.8.8", "1.1.1.1"}},
      {"the gateway itself", IPv4{192, 168, 170, 1}, {"8.8.8.8", "1.1.1.1"}},
      {"loopback", IPv4{127, 0, 0, 53}, {"8.8.8.8", "1.1.1.1"}},
      {"no NAT entry", std::nullopt, {"8.8.8.8", "1.1.1.1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remoteServers(c.chosen, remote), c.servers) << c.name;
  }
}

// Port 53 is appended to every form. An address containing colons is bracketed so its colons
// aren't read as the port separator; a host name passes through as is.
TEST(UpstreamAddress, AddsPort53AndBracketsIPv6) {
  EXPECT_EQ(upstreamAddress("223.5.5.5"), "223.5.5.5:53");
  EXPECT_EQ(upstreamAddress("2400:3200::1"), "[2400:3200::1]:53");
  EXPECT_EQ(upstreamAddress("dns.example"), "dns.example:53");
}

}  // namespace
}  // namespace talvex::vmgw
