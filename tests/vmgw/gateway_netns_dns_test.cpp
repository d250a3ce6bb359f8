// The gateway's DNS proxy against real kernels: a guest namespace behind the TUN diverter (MTU
// 1,500), the gateway on 192.168.170.1 with its listener on port 53, DNS servers of the test on
// the host namespace's addresses, and a real microsocks as the guest's node (linux only).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "dns_servers.hpp"
#include "dns_test_peers.hpp"
#include "gateway_log.hpp"
#include "scripted_host.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/node_peers.hpp"
#include "support/peer_process.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using test::GuestNamespace;
using test::TunDiverter;
using testing::DNSServer;
using testing::ScriptedHost;
using Transport = testing::DNSServer::Transport;

// The host namespace's servers: direct resolvers over UDP, remote ones over TCP through the node.
constexpr char kDirect1[] = "127.0.0.2";
// A second direct resolver. kDirect3 is used only where a third direct server is needed.
constexpr char kDirect2[] = "127.0.0.3";
constexpr char kDirect3[] = "127.0.0.6";
constexpr char kRemote1[] = "127.0.0.4";
constexpr char kRemote2[] = "127.0.0.5";
// The A record the default servers answer with. A server given another address marks an answer
// that must not reach the guest.
constexpr IPv4 kAnswered{203, 0, 113, 7};

// Answers each query with one A record for `address`. Returning an optional lets a server choose
// not to reply.
DNSServer::Reply answersA(IPv4 address = kAnswered) {
  return [address](const DNSBytes& query) -> std::optional<DNSBytes> { return testing::answerWithA(query, address); };
}
// Answers with `records` A records. For an 11-character name this is 12 + 17 + 16 per record
// bytes: 185 records give 2,989 and 320 give 5,149.
DNSServer::Reply answersLong(int records) {
  return [records](const DNSBytes& query) -> std::optional<DNSBytes> { return testing::longAnswer(query, records); };
}

// A node on the host loopback, with its ID taken from its port.
dataplane::NodeConfig socksNode(std::uint16_t port) {
  dataplane::NodeConfig node;
  node.ID = "n" + std::to_string(port);
  node.Host = "127.0.0.1";
  node.Port = port;
  return node;
}

// Sets up the guest namespace and TUN diverter in SetUp. In start it adds resolver lists and a
// clock the test moves by hand.
class GatewayNetnsDNS : public ::testing::Test, public testing::GatewayLog {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_NETNS();
    auto guest = GuestNamespace::Create();
    ASSERT_TRUE(guest.ok()) << guest.error().message();
    guest_.emplace(std::move(guest).value());
    auto diverter = TunDiverter::Create(*guest_);
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    tun_ = std::move(diverter).value();
    // Every host tool call the gateway makes succeeds.
    host_.answerWith([](const testing::ToolCall&) { return testing::ranOK(); });
  }

  void TearDown() override {
    if (tun_) {
      // Counted before the gateway stops, while its handles still take the guest's packets.
      EXPECT_EQ(tun_->Leaks(), 0u) << "a guest packet went past every handle";
    }
    if (gateway_) {
      // Waits for the DNS tasks to drain before Stop, so a query left running fails the case.
      EXPECT_TRUE(testing::eventually([&] { return gateway_->DNSTasksForTest() == 0; })) << "a DNS task was left";
      gateway_->Stop();
    }
    // The gateway goes only when its last task lets go of it. The TUN diverter is dropped after
    // that, since the gateway holds it.
    const std::weak_ptr<Gateway> freed = gateway_;
    gateway_.reset();
    EXPECT_TRUE(testing::eventually([&] { return freed.expired(); })) << "the gateway outlived its tasks";
    tun_.reset();
  }

  // The guest's own route through `node`, unless `routes` are given.
  void start(bool remote, std::vector<Route> routes, std::vector<std::string> direct = {kDirect1, kDirect2}) {
    GatewayOptions options;
    // Every open returns the same TUN diverter, so a restart reuses the same links.
    options.diverters = [tun = tun_]() -> contracts::Result<std::shared_ptr<Diverter>> {
      return std::shared_ptr<Diverter>(tun);
    };
    options.host = host_.setup();
    options.directResolvers = std::move(direct);
    options.remoteResolvers = {kRemote1, kRemote2};
    // Cache expiry follows this clock, not real time. It is read under clockMu_ because the
    // gateway's tasks call it on other threads while advance() moves it.
    options.dnsClock = [this] {
      const std::lock_guard lock(clockMu_);
      return now_;
    };
    gateway_ = Gateway::New(std::move(options));
    // Routes and the remote flag are kept so restart() can start the same gateway again after
    // Stop.
    routes_ = std::move(routes);
    remote_ = remote;
    restart();
  }
  void restart() {
    // The remote flag makes the gateway resolve through the guest's node over TCP instead of the
    // direct resolvers.
    const contracts::Status started = gateway_->Start(TunDiverter::kGatewayAddress, TunDiverter::kSubnet, routes_,
                                                      tun_->HostInterfaceIndex(), logger(), remote_);
    ASSERT_TRUE(started.ok()) << started.error().message();
    // The DNS listener must take port 53, the port the guest asks on.
    ASSERT_EQ(gateway_->ListenPortsForTest().second, 53);
  }
  static std::vector<Route> guestThrough(const dataplane::NodeConfig& node) {
    return {Route{TunDiverter::kGuestAddress, node}};
  }
  // Moves the gateway's DNS clock only; real time does not affect the cache.
  void advance(std::chrono::seconds by) {
    const std::lock_guard lock(clockMu_);
    now_ += by;
  }

  // Holds the answer's bytes and its source address, so a case can check the answer comes from the
  // address the guest asked.
  struct Answer {
    DNSBytes bytes;
    std::string from;  // "address:port"
  };
  // The guest's query to `server`:53 over UDP and the first datagram back within 8 s.
  std::optional<Answer> guestAsks(const DNSBytes& query, const std::string& server = TunDiverter::kGatewayAddress) const {
    std::optional<Answer> out;
    // Runs inside the guest namespace, so the socket's packets cross the TUN diverter.
    guest_->Run([&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      const sockaddr_in to = test::netns_sockets::Endpoint(server, 53);
      ASSERT_EQ(::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                static_cast<ssize_t>(query.size()));
      if (test::netns_sockets::Readable(fd, 8s)) {
        // 65,535 bytes hold any UDP payload, so a 2,989-byte answer is not cut short.
        std::vector<std::uint8_t> buffer(65535);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A zero or failed read leaves out empty, the same as no answer at all.
        if (got > 0) {
          char text[INET_ADDRSTRLEN] = {};
          ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
          out = Answer{DNSBytes(buffer.begin(), buffer.begin() + got), std::string(text) + ":" + std::to_string(ntohs(from.sin_port))};
        }
      }
      ::close(fd);
    });
    return out;
  }
  // The guest's query over TCP to `server`:53 and the answer, or nothing.
  DNSBytes guestAsksOverTCP(const DNSBytes& query, const std::string& server) const {
    DNSBytes out;
    guest_->Run([&] {
      const int fd = test::netns_sockets::Connect(server, 53, 8s);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      // DNS over TCP puts a two-byte length before each message.
      const DNSBytes framed = testing::framed(query);
      ASSERT_TRUE(test::netns_sockets::SendAll(fd, std::string(framed.begin(), framed.end())));
      const std::string length = testing::receiveExactly(fd, 2);
      if (length.size() == 2) {
        // The length is big-endian: bytes 0x0B 0xAD give 2,989.
        const std::size_t n = (static_cast<std::uint8_t>(length[0]) << 8) | static_cast<std::uint8_t>(length[1]);
        const std::string answer = testing::receiveExactly(fd, n);
        // If the peer closes early, the answer is short and the case's comparison fails.
        out.assign(answer.begin(), answer.end());
      }
      ::close(fd);
    });
    return out;
  }

  // Returns the guest's traffic counters, or a zero Stat if the gateway has none for it yet.
  Stat guestStat() const {
    const std::map<std::string, Stat> all = gateway_->Stats();
    const auto it = all.find(TunDiverter::kGuestAddress);
    return it == all.end() ? Stat{} : it->second;
  }

  std::optional<GuestNamespace> guest_;
  std::shared_ptr<TunDiverter> tun_;  // after guest_: goes first
  ScriptedHost host_;
  std::shared_ptr<Gateway> gateway_;
  std::vector<Route> routes_;
  bool remote_ = false;
  std::mutex clockMu_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// The query goes to the gateway's own listener. dnsRecv counts it, while dnsQuery and dnsReply
// stay at 0 because this query was not redirected. The guest's Stat records the query bytes up and
// the answer bytes down.
TEST_F(GatewayNetnsDNS, AGuestAskingTheGatewayOn53IsAnsweredByADirectResolver) {
  DNSServer direct(Transport::kUDP, kDirect1, answersA());
  start(false, guestThrough(socksNode(9)));
  const DNSBytes query = testing::dnsQuery(0x1001, "example.com");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got) << "no answer";
  EXPECT_EQ(got->bytes, testing::answerWithA(query, kAnswered));
  EXPECT_EQ(got->from, "192.168.170.1:53");
  EXPECT_EQ(direct.Queries(), 1);
  EXPECT_EQ(gateway_->diag.dnsRecv.load(), 1);
  EXPECT_EQ(gateway_->diag.dnsQuery.load(), 0) << "a query to the listener itself was redirected";
  EXPECT_EQ(gateway_->diag.dnsReply.load(), 0);
  // Polled, since the counters may update after the answer is already sent.
  EXPECT_TRUE(testing::eventually([&] {
    return guestStat() == Stat{static_cast<std::int64_t>(query.size()), static_cast<std::int64_t>(got->bytes.size()), 0};
  }));
}

// With remote DNS on, a guest asking 198.51.100.53 (redirected by the packet path) is answered
// through its node: by that server first, then by the remote resolvers.
struct ViaNodeCase {
  const char* name;
  bool chosenAnswers;  // a DNS-over-TCP server on 198.51.100.53
  int chosenQueries;
  int remoteQueries;
  int failureLines;
};

class GatewayNetnsDNSViaNode : public GatewayNetnsDNS, public ::testing::WithParamInterface<ViaNodeCase> {};

// With remote DNS on, the guest asks 198.51.100.53. If a TCP server there answers, it is the only
// one asked. Otherwise one failure line is logged and kRemote1 answers through the node. The
// direct server, whose answer would differ, is never asked.
TEST_P(GatewayNetnsDNSViaNode, AnswersTheRedirectedGuestFromTheRequestedAddress) {
  const ViaNodeCase& c = GetParam();
  TALVEX_REQUIRE_PEER(test::kMicrosocks);
  test::PeerProcess socks = test::StartMicrosocks();
  std::optional<DNSServer> chosen;
  // Left empty when absent, so the node's connection to that address fails.
  if (c.chosenAnswers) chosen.emplace(Transport::kTCP, TunDiverter::kResolverAddress, answersA());
  DNSServer remote(Transport::kTCP, kRemote1, answersA());
  DNSServer direct(Transport::kUDP, kDirect1, answersA({203, 0, 113, 99}));
  start(true, guestThrough(socksNode(socks.port())));

  const DNSBytes query = testing::dnsQuery(0x2002, "example.com");
  const std::optional<Answer> got = guestAsks(query, TunDiverter::kResolverAddress);
  ASSERT_TRUE(got) << "no answer";
  EXPECT_EQ(got->bytes, testing::answerWithA(query, kAnswered));
  // The answer appears to come from the address the guest asked, not from the gateway.
  EXPECT_EQ(got->from, "198.51.100.53:53");
  EXPECT_EQ(chosen ? chosen->Queries() : 0, c.chosenQueries);
  EXPECT_EQ(remote.Queries(), c.remoteQueries);
  EXPECT_EQ(direct.Queries(), 0);
  EXPECT_EQ(gateway_->diag.dnsQuery.load(), 1);
  EXPECT_EQ(gateway_->diag.dnsReply.load(), 1);
  EXPECT_EQ(countLines("DNS 远端解析（经节点 → 198.51.100.53）失败："), c.failureLines);
}

INSTANTIATE_TEST_SUITE_P(Servers, GatewayNetnsDNSViaNode,
                         ::testing::Values(ViaNodeCase{"TheRequestedServerFirst", true, 1, 0, 0},
                                           ViaNodeCase{"ThenTheRemoteResolvers", false, 0, 1, 1}),
                         [](const ::testing::TestParamInfo<ViaNodeCase>& info) { return std::string(info.param.name); });

// The routes name two other guests on two nodes, so remote resolution has no node for this guest.
// The direct UDP resolver answers instead.
TEST_F(GatewayNetnsDNS, RemoteDNSWithoutARouteGoesToTheDirectResolvers) {
  DNSServer direct(Transport::kUDP, kDirect1, answersA());
  DNSServer remote(Transport::kTCP, kRemote1, answersA({203, 0, 113, 99}));
  // Two other VMs on two nodes: no route for this guest and no single-node fallback.
  start(true, {Route{"192.168.170.20", socksNode(9)}, Route{"192.168.170.21", socksNode(10)}});
  const DNSBytes query = testing::dnsQuery(0x3003, "example.com");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, testing::answerWithA(query, kAnswered));
  EXPECT_EQ(direct.Queries(), 1);
  EXPECT_EQ(remote.Queries(), 0);
}

// An AAAA query gets an empty answer built by the gateway itself, so the direct server sees no
// query.
TEST_F(GatewayNetnsDNS, AnAAAAQueryIsAnsweredEmptyWithoutAServerAsked) {
  DNSServer direct(Transport::kUDP, kDirect1, answersA());
  start(false, guestThrough(socksNode(9)));
  const DNSBytes query = testing::dnsQuery(0x4004, "example.com", kDNSTypeAAAA);
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, dnsEmptyAnswer(query));
  EXPECT_EQ(direct.Queries(), 0);
}

// Each failed exchange moves on to the next server. Only when all fail does the guest get
// SERVFAIL, counted once in dnsFail.
TEST_F(GatewayNetnsDNS, AGuestGetsSERVFAILWhenEveryServerFails) {
  // No server listens: each direct exchange is refused.
  start(false, guestThrough(socksNode(9)));
  const DNSBytes query = testing::dnsQuery(0x5005, "example.com");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, dnsServFail(query));
  EXPECT_EQ(gateway_->diag.dnsFail.load(), 1);
}

// The first server's ID is off by one bit and the second answers a different name, so both answers
// are dropped. The third, correct answer is the one the guest gets.
TEST_F(GatewayNetnsDNS, AnswersWithAForeignIDOrQuestionAreIgnored) {
  DNSServer foreignID(Transport::kUDP, kDirect1, [](const DNSBytes& query) -> std::optional<DNSBytes> {
    DNSBytes answer = testing::answerWithA(query, {203, 0, 113, 98});
    // Flips the low bit of the ID's second byte, so the ID no longer matches the one sent
    // upstream.
    answer[1] ^= 0x01;
    return answer;
  });
  DNSServer foreignQuestion(Transport::kUDP, kDirect2, [](const DNSBytes& query) -> std::optional<DNSBytes> {
    return testing::dnsAnswerA(dnsID(query), "other.example", {203, 0, 113, 97});
  });
  DNSServer right(Transport::kUDP, kDirect3, answersA());
  start(false, guestThrough(socksNode(9)), {kDirect1, kDirect2, kDirect3});
  const DNSBytes query = testing::dnsQuery(0x6006, "example.com");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, testing::answerWithA(query, kAnswered));
  // Each server is asked exactly once. The sum and the per-server checks below together show no
  // retry went to the same server.
  EXPECT_EQ(foreignID.Queries() + foreignQuestion.Queries() + right.Queries(), 3);
  // Our own ID went upstream, never the guest's.
  for (const DNSServer* server : {&foreignID, &foreignQuestion, &right}) {
    const std::vector<DNSBytes> received = server->Received();
    ASSERT_EQ(received.size(), 1u);
    // Beyond the two ID bytes, each upstream query must match the guest's query byte for byte.
    EXPECT_EQ(DNSBytes(received[0].begin() + 2, received[0].end()), DNSBytes(query.begin() + 2, query.end()));
  }
}

// A 320-record answer announces 5,149 bytes over TCP. The gateway refuses it, logs the length and
// takes the next remote resolver's answer.
TEST_F(GatewayNetnsDNS, AnAnswerOverTCPAnnouncing5000BytesIsRefused) {
  TALVEX_REQUIRE_PEER(test::kMicrosocks);
  test::PeerProcess socks = test::StartMicrosocks();
  DNSServer tooLong(Transport::kTCP, kRemote1, answersLong(320));  // 12 + 17 + 320 × 16 bytes
  DNSServer remote(Transport::kTCP, kRemote2, answersA());
  start(true, guestThrough(socksNode(socks.port())));
  const DNSBytes query = testing::dnsQuery(0x7007, "example.com");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, testing::answerWithA(query, kAnswered));
  EXPECT_TRUE(logged("DNS 远端解析（经节点 → 127.0.0.4）失败：DNS over TCP 应答长度异常: 5149"));
}

// The 2,989-byte answer is larger than the 1,500-byte MTU, so it crosses the TUN as IP fragments
// the guest must reassemble.
TEST_F(GatewayNetnsDNS, A3000ByteAnswerReachesAGuestAskingTheGatewayWhole) {
  DNSServer direct(Transport::kUDP, kDirect1, answersLong(185));
  start(false, guestThrough(socksNode(9)));
  const DNSBytes query = testing::dnsQuery(0x8008, "big.example");
  const std::optional<Answer> got = guestAsks(query);
  ASSERT_TRUE(got) << "no answer (the fragments did not reach the guest)";
  EXPECT_EQ(got->bytes.size(), 2989u);
  EXPECT_EQ(got->bytes, testing::longAnswer(query, 185));
}

TEST_F(GatewayNetnsDNS, ALongAnswerOnTheNATPathIsTruncatedAndTheGuestGetsItOverTCPThroughTheNode) {
  TALVEX_REQUIRE_PEER(test::kMicrosocks);
  test::PeerProcess socks = test::StartMicrosocks();
  DNSServer direct(Transport::kUDP, kDirect1, answersLong(185));
  DNSServer overTCP(Transport::kTCP, TunDiverter::kResolverAddress, answersLong(185));
  start(false, guestThrough(socksNode(socks.port())));
  const DNSBytes query = testing::dnsQuery(0x9009, "big.example");
  const std::optional<Answer> got = guestAsks(query, TunDiverter::kResolverAddress);
  ASSERT_TRUE(got) << "no answer";
  ASSERT_GE(got->bytes.size(), kDNSHeaderSize);
  // TC is bit 0x02 of the header's third byte.
  EXPECT_NE(got->bytes[2] & 0x02, 0) << "TC not set";
  // Being the query's size means only the header and question came back, with no records.
  EXPECT_EQ(got->bytes.size(), query.size()) << "more than header and question";
  EXPECT_EQ(got->from, "198.51.100.53:53");

  EXPECT_EQ(guestAsksOverTCP(query, TunDiverter::kResolverAddress), testing::longAnswer(query, 185));
  EXPECT_EQ(overTCP.Queries(), 1);
  EXPECT_EQ(gateway_->diag.upstreamOK.load(), 1) << "the TCP query did not go through the node";
}

// Queries 1 and 2 make one upstream query, and at 59 s the cache still answers. At 60 s the entry
// has expired and the server is asked again. A Stop and Start empties the cache, so the fifth
// query goes upstream too.
TEST_F(GatewayNetnsDNS, AnAnswerIsCachedFor60SecondsAndNotAcrossAStart) {
  DNSServer direct(Transport::kUDP, kDirect1, answersA());
  start(false, guestThrough(socksNode(9)));
  // Each query carries a new ID and must get an answer built for that ID, so a cached answer comes
  // back under the asking query's ID.
  const auto ask = [&](std::uint16_t id) {
    const DNSBytes query = testing::dnsQuery(id, "example.com");
    const std::optional<Answer> got = guestAsks(query);
    EXPECT_TRUE(got && got->bytes == testing::answerWithA(query, kAnswered)) << "query " << id;
  };
  ask(1);
  ask(2);
  EXPECT_EQ(direct.Queries(), 1);
  advance(59s);
  ask(3);
  EXPECT_EQ(direct.Queries(), 1);
  advance(1s);
  ask(4);
  EXPECT_EQ(direct.Queries(), 2);

  // The same gateway object restarts with the stored routes and flag.
  gateway_->Stop();
  restart();
  ask(5);
  EXPECT_EQ(direct.Queries(), 3) << "the last run's answer was served";
}

}  // namespace
}  // namespace talvex::vmgw
