// Random DNS messages through the gateway's DNS helpers: what the proxy reads of a guest's query
// (QTYPE, question, cache key) and makes of it (the AAAA and SERVFAIL answers, the NAT-path
// answer), what it takes of a resolver's answer (our own ID, the same question, the TCP length),
// and what the probe reads (firstARecord, skipDNSName). No input may read outside its bytes, and
// the answers keep the shapes the proxy relies on.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vmgw/dns_cache.hpp"
#include "vmgw/dns_message.hpp"
#include "vmgw/dns_upstream.hpp"
#include "vmgw/probe_result.hpp"

namespace {

using namespace talvex::vmgw;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The input as a guest's query.
void asQuery(std::span<const std::uint8_t> msg) {
  (void)dnsQType(msg);
  const auto question = dnsQuestion(msg);
  if (question) check(sameDNSQuestion(msg, msg));
  if (msg.size() < kDNSHeaderSize) return;
  for (const DNSBytes& made : {dnsEmptyAnswer(msg), dnsServFail(msg)}) {
    check(made.size() == msg.size() && dnsID(made) == dnsID(msg) && (made[2] & 0x80) != 0);
  }
  check(dnsCacheKey(msg).size() == msg.size() - kDNSHeaderSize);
  const DNSBytes sent = forNATPath(msg, msg);
  check(sent.size() <= kNATPathAnswerMax || sent.size() == kDNSHeaderSize + (question ? question->size() : 0));
  // An answer that is the query itself under our own ID is taken exactly when its question reads.
  const upstreamQuery up = makeUpstreamQuery(msg, static_cast<std::uint16_t>(dnsID(msg) ^ 0x5A5A));
  const auto taken = takeUpstreamAnswer(msg, up, up.bytes);
  check(taken.has_value() == question.has_value());
  if (taken) check(*taken == DNSBytes(msg.begin(), msg.end()));
}

// The input as a resolver's or the probe's answer.
void asAnswer(std::span<const std::uint8_t> msg) {
  (void)firstARecord(msg);
  (void)probeAnswerAddress(dnsID(msg), msg);
  for (std::size_t pos = 0; pos < msg.size() && pos < 64; ++pos) {
    const auto end = skipDNSName(msg, pos);
    if (end) check(*end > pos && *end <= msg.size());
  }
  if (msg.size() >= 2) {
    const auto length = dnsTCPAnswerLength(msg[0], msg[1]);
    if (length.ok()) check(*length >= kDNSTCPAnswerMin && *length <= kDNSTCPAnswerMax);
  }
}

}  // namespace

// Input: one byte giving where the query ends and the answer starts (as a share of the rest), then
// both; each half is also read in the other role.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::size_t split = rest.size() * data[0] / 255;
  const std::span<const std::uint8_t> query = rest.first(split);
  const std::span<const std::uint8_t> answer = rest.subspan(split);
  for (const auto msg : {query, answer, rest}) {
    asQuery(msg);
    asAnswer(msg);
  }
  (void)sameDNSQuestion(query, answer);
  if (query.size() >= kDNSHeaderSize) {
    (void)forNATPath(query, answer.size() >= kDNSHeaderSize ? answer : query);
    const upstreamQuery up = makeUpstreamQuery(query, 0x1234);
    (void)takeUpstreamAnswer(query, up, answer);
    // The cache hands back the stored answer under the asking query's ID.
    dnsCache cache;
    cache.put(dnsCacheKey(query), answer);
    const auto hit = cache.get(dnsCacheKey(query), query);
    check(hit.has_value() && hit->size() == answer.size());
    if (answer.size() >= 2) check(dnsID(*hit) == dnsID(query));
  }
  return 0;
}
