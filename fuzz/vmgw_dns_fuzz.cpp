// Random DNS messages through the gateway's DNS helpers: what the proxy reads of a guest's query
// (QTYPE, question, cache key) and makes of it (the AAAA and SERVFAIL answers, the NAT-path
// answer), what it takes of a resolver's answer (our own ID, the same question, the TCP length),
// and what the probe reads (firstARecord, skipDNSName); and the whole answering path: the query as
// a guest's datagram through the gateway's read loop, answered through the node by the answer's
// bytes (under the ID the gateway chose). No input may read outside its bytes, and the answers
// keep the shapes the proxy relies on.
#include <cstddef>
#include <cstdint>
#include <span>

#include <memory>
#include <tuple>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "vmgw/dns_cache.hpp"
#include "vmgw/dns_test_peers.hpp"
#include "vmgw/gateway.hpp"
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

// The query as a guest's datagram (redirected by the packet path when `redirected`), remote DNS on:
// the node's DNS-over-TCP server sends `reply` (its bytes 2-3, the message's ID, set to the ID the
// gateway asked with). The direct resolver's text is no address, so nothing leaves the process.
void throughTheGateway(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t> reply, bool redirected) {
  GatewayOptions options;
  const DNSBytes replyBytes(reply.begin(), reply.end());
  options.dialNode = [replyBytes](talvex::dataplane::NodeConfig, std::string, int)
      -> asio::awaitable<talvex::contracts::Result<std::unique_ptr<talvex::contracts::ByteStream>>> {
    co_return std::unique_ptr<talvex::contracts::ByteStream>(
        std::make_unique<testing::DNSOverTCPStream>([replyBytes](const DNSBytes& query) {
          DNSBytes out = replyBytes;
          if (out.size() >= 4 && query.size() >= 2) {
            out[2] = query[0];
            out[3] = query[1];
          }
          return out;
        }));
  };
  options.directResolvers = {"no-address"};
  options.remoteResolvers = {"192.0.2.1"};
  const std::shared_ptr<Gateway> gateway = Gateway::New(std::move(options));
  PacketPathSetup setup;
  setup.gwIP = "192.168.170.1";
  setup.subnet = "192.168.170";
  setup.dnsPort = 5353;
  talvex::dataplane::NodeConfig node;
  node.Host = "127.0.0.1";
  node.Port = 1080;
  setup.routes = {Route{"192.168.170.10", node}};
  check(gateway->SetPacketPathForTest(setup).ok());
  gateway->SetRemoteDNS(true);
  const asio::ip::udp::endpoint guest(asio::ip::make_address_v4("192.168.170.10"), 40000);
  if (redirected) {
    natValue entry;
    entry.replyIP = {198, 51, 100, 53};
    entry.replyPort = 53;
    gateway->currentNAT()->put(kProtoUDP, IPv4{192, 168, 170, 10}, 40000, entry);
  }

  bool read = false;
  std::vector<DNSBytes> sent;
  DNSSocket socket;
  socket.receive = [&](std::span<std::uint8_t> buffer, asio::ip::udp::endpoint& from)
      -> asio::awaitable<std::tuple<asio::error_code, std::size_t>> {
    if (read || datagram.size() > buffer.size()) co_return std::tuple{asio::error_code(asio::error::operation_aborted), std::size_t{0}};
    read = true;
    std::copy(datagram.begin(), datagram.end(), buffer.begin());
    from = guest;
    co_return std::tuple{asio::error_code{}, datagram.size()};
  };
  socket.send = [&](std::span<const std::uint8_t> answer, const asio::ip::udp::endpoint&) -> asio::awaitable<asio::error_code> {
    sent.emplace_back(answer.begin(), answer.end());
    co_return asio::error_code{};
  };
  asio::io_context io;
  asio::co_spawn(io, Gateway::dnsLoop(gateway, std::move(socket)), asio::detached);
  io.run();
  // One answer exactly for a datagram holding a header, none for a shorter one, with the guest's
  // ID; one sent back on the NAT path fits one packet.
  check(sent.size() == (datagram.size() >= kDNSHeaderSize ? 1u : 0u));
  for (const DNSBytes& answer : sent) {
    check(answer.size() >= kDNSHeaderSize && dnsID(answer) == dnsID(datagram));
    if (redirected) check(answer.size() <= kNATPathAnswerMax || answer.size() <= datagram.size());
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
  throughTheGateway(query, answer, (data[0] & 1) != 0);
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
