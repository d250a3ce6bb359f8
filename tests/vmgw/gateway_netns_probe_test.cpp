// The readiness probe against real kernels: a guest namespace behind the TUN diverter, the gateway
// on 192.168.170.1 with its DNS listener, a direct resolver of the test's on 198.51.100.53:53 and
// stub nodes on the host namespace's loopback (linux only).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "dns_builder.hpp"
#include "gateway_log.hpp"
#include "scripted_host.hpp"
#include "stub_dns_server.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/stub_socks_node.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using test::GuestNamespace;
using test::StubSocksNode;
using test::TunDiverter;
using testing::eventually;
using testing::ScriptedHost;
using testing::StubDNSServer;

constexpr IPv4 kAnswered{203, 0, 113, 10};
// The Detail prefix expected when the DNS and node checks both pass. Tests match it with
// rfind(prefix, 0), which is a prefix test, because the diag counters follow it.
constexpr char kProbeOK[] = "DNS 解析 + 节点贯通成功（203.0.113.10:443）；打点：";
// The Detail suffix expected when both checks pass but no guest traffic has been counted. The
// first test compares the tail of Detail of the same length with it.
constexpr char kNoTraffic[] = "（缺少真实 VM 流量证据，请在虚拟机内打开网页后重试）";
// The Detail prefix expected when guest packets reached the gateway but every one of them was
// dropped for lack of a route for its source address.
constexpr char kPlannedIP[] = "虚拟机的包已到达网关，但其 IP 不是规划 IP（DHCP 预约未生效）";

// A resolver's answer to `query`: its question, QR RD RA, one A record.
std::optional<DNSBytes> answerA(const DNSBytes& query) {
  // A query shorter than a DNS header gets no answer at all.
  if (query.size() < kDNSHeaderSize) return std::nullopt;
  DNSBytes out = query;
  // Bytes 2–3 are the header flags: 0x81 0x80 sets the response bit, recursion desired and
  // recursion available, with RCODE 0.
  out[2] = 0x81;
  out[3] = 0x80;
  // Bytes 6–7 are the big-endian answer count, set to one to match the single A record added next.
  out[6] = 0;
  out[7] = 1;
  testing::putRecord(out, kDNSTypeA, {kAnswered[0], kAnswered[1], kAnswered[2], kAnswered[3]});
  return out;
}

// NXDOMAIN: the question and no record.
std::optional<DNSBytes> answerNoSuchName(const DNSBytes& query) {
  if (query.size() < kDNSHeaderSize) return std::nullopt;
  DNSBytes out = query;
  out[2] = 0x81;
  // These are the same flags as answerA except RCODE 3 (name error). The answer count is copied
  // from the query, so the probe finds no A record.
  out[3] = 0x83;
  return out;
}

// The probe's node session echoes each read back until a read or write fails. as_tuple turns
// errors into values, so end of stream only breaks the loop.
asio::awaitable<void> probeEcho(asio::ip::tcp::socket& socket) {
  constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);
  std::vector<char> buffer(4096);
  for (;;) {
    auto [readError, n] = co_await socket.async_read_some(asio::buffer(buffer), asTuple);
    if (readError) break;
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), asTuple);
    if (writeError) break;
  }
}

// Builds a node on host loopback whose ID comes from its port: port 40001 gives "n40001", so two
// stubs in one test get distinct IDs.
dataplane::NodeConfig stubNode(const StubSocksNode& node) {
  dataplane::NodeConfig n;
  n.ID = "n" + std::to_string(node.port());
  n.Host = "127.0.0.1";
  n.Port = node.port();
  return n;
}

// True only when the three check results all hold. TrafficCheck, Ready and Forwarding depend on
// guest traffic and are asserted separately.
bool all(const ProbeResult& r) { return r.DNSCheck && r.UpstreamCheck && r.GatewayReady; }

class GatewayNetnsProbe : public ::testing::Test, public testing::GatewayLog {
 protected:
  // Skips the test without netns support. Each ASSERT ends SetUp early, leaving later members
  // empty. The scripted host answers every tool call with ranOK.
  void SetUp() override {
    TALVEX_REQUIRE_NETNS();
    auto guest = GuestNamespace::Create();
    ASSERT_TRUE(guest.ok()) << guest.error().message();
    guest_.emplace(std::move(guest).value());
    auto diverter = TunDiverter::Create(*guest_);
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    tun_ = std::move(diverter).value();
    host_.answerWith([](const testing::ToolCall&) { return testing::ranOK(); });
  }

  // Stops the gateway, drops the fixture's reference, then waits for the weak pointer to expire.
  // The test fails if any task still holds the gateway. The diverter is released only after that.
  void TearDown() override {
    if (gateway_) gateway_->Stop();
    const std::weak_ptr<Gateway> freed = gateway_;
    gateway_.reset();
    EXPECT_TRUE(eventually([&] { return freed.expired(); })) << "the gateway outlived its tasks";
    tun_.reset();
  }

  void start(std::vector<Route> routes) {
    GatewayOptions options;
    // The factory copies the shared_ptr, so every diverter it returns is the fixture's TUN
    // diverter and stays alive while the gateway holds the factory.
    options.diverters = [tun = tun_]() -> contracts::Result<std::shared_ptr<Diverter>> {
      return std::shared_ptr<Diverter>(tun);
    };
    options.host = host_.setup();
    // Direct lookups go only to the test's resolver address, where each test runs its
    // StubDNSServer.
    options.directResolvers = {TunDiverter::kResolverAddress};
    // The name the DNS check resolves; the first test compares the question the resolver received
    // with a query for it.
    options.probeHost = "probe.example.com";
    gateway_ = Gateway::New(std::move(options));
    const contracts::Status started = gateway_->Start(TunDiverter::kGatewayAddress, TunDiverter::kSubnet, routes,
                                                      tun_->HostInterfaceIndex(), logger(), false);
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
  // A single route: the guest's own address to the given stub node.
  void startWith(const StubSocksNode& node) { start({Route{TunDiverter::kGuestAddress, stubNode(node)}}); }

  std::optional<GuestNamespace> guest_;
  std::shared_ptr<TunDiverter> tun_;  // after guest_: goes first
  ScriptedHost host_;
  std::shared_ptr<Gateway> gateway_;
};

TEST_F(GatewayNetnsProbe, ChecksGoThroughTheListenerAndTheNodeAndAreReusedWithFreshVerdicts) {
  StubDNSServer resolver(answerA, TunDiverter::kResolverAddress, kDNSPort);
  StubSocksNode node(probeEcho);
  startWith(node);

  // The first Probe runs both checks: one query to the resolver and one dial of the node.
  const ProbeResult first = gateway_->Probe();
  EXPECT_TRUE(all(first)) << first.Detail;
  EXPECT_EQ(first.Detail.rfind(kProbeOK, 0), 0u) << first.Detail;
  EXPECT_FALSE(first.TrafficCheck || first.Ready || first.Forwarding) << "no guest has sent anything";
  EXPECT_EQ(first.Detail.substr(first.Detail.size() - std::string(kNoTraffic).size()), kNoTraffic);
  // The node is asked for the answered address on port 443.
  EXPECT_EQ(node.WaitTargets(1, 2s), std::vector<std::string>{"203.0.113.10:443"});
  EXPECT_EQ(resolver.queries(), 1);
  EXPECT_TRUE(sameDNSQuestion(resolver.lastQuery(), buildDNSQuery("probe.example.com", 1)))
      << "the probe's host name was asked";

  // Guest traffic seen since: the verdicts follow it, the checks are not run again.
  gateway_->diag.dnsReply += 2;
  // The counters are raised directly: dnsReply by 2, which shows in the Summary as "/ DNS 2 /",
  // and nodeUp by 10.
  gateway_->diag.nodeUp += 10;
  // The second Probe keeps the stored check results (the same At) and recomputes only the traffic
  // verdicts, so no new query or dial happens.
  const ProbeResult second = gateway_->Probe();
  EXPECT_TRUE(second.TrafficCheck && second.Forwarding && second.Ready) << second.Detail;
  EXPECT_EQ(second.At, first.At) << "the stored checks were reused";
  EXPECT_EQ(second.Detail.rfind(kProbeOK, 0), 0u);
  EXPECT_EQ(second.Detail.find(kNoTraffic), std::string::npos);
  // Detail is now exactly kProbeOK followed by the diag string, without the kNoTraffic suffix.
  EXPECT_EQ(second.Detail, kProbeOK + gateway_->Diag().String());
  EXPECT_NE(second.Summary.find("/ DNS 2 /"), std::string::npos) << second.Summary;
  EXPECT_EQ(resolver.queries(), 1) << "no second query";
  EXPECT_EQ(node.Accepted(), 1) << "no second dial";
}

TEST_F(GatewayNetnsProbe, TheNodeCheckUsesTheRouteOfTheLowestVMAddress) {
  StubDNSServer resolver(answerA, TunDiverter::kResolverAddress, kDNSPort);
  StubSocksNode low(probeEcho);
  StubSocksNode high(probeEcho);
  // In text order "192.168.170.100" comes first.
  start({Route{"192.168.170.100", stubNode(high)}, Route{"192.168.170.9", stubNode(low)}});
  // "Lowest" is numeric: .9 is below .100 even though .100 sorts first as text, so only the low
  // node is dialed.
  EXPECT_TRUE(all(gateway_->Probe()));
  EXPECT_EQ(low.Accepted(), 1);
  EXPECT_EQ(high.Accepted(), 0);
}

// One failure scenario: the resolver's behaviour, whether a route exists and whether its node
// listens, plus the expected DNSCheck and Detail prefix.
struct ProbeTextCase {
  const char* name;
  StubDNSServer::Answer resolver;
  bool route;          // a route to a stub node
  bool nodeListens;    // else the route's node port is closed
  bool dnsCheck;
  const char* detailStart;
};

class GatewayNetnsProbeText : public GatewayNetnsProbe, public ::testing::WithParamInterface<ProbeTextCase> {};

TEST_P(GatewayNetnsProbeText, DetailSaysWhichCheckFailed) {
  const ProbeTextCase& c = GetParam();
  StubDNSServer resolver(c.resolver, TunDiverter::kResolverAddress, kDNSPort);
  std::optional<StubSocksNode> node;
  std::vector<Route> routes;
  // Without a route the node check has nothing to dial. With the closed port the dial is refused.
  if (c.route) {
    dataplane::NodeConfig n;
    if (c.nodeListens) {
      node.emplace(probeEcho);
      n = stubNode(*node);
    } else {
      n.ID = "closed";
      n.Host = "127.0.0.1";
      n.Port = 9;  // nothing listens in the host namespace
    }
    routes.push_back(Route{TunDiverter::kGuestAddress, n});
  }
  start(routes);
  const ProbeResult got = gateway_->Probe();
  // UpstreamCheck is expected false in every case, including NoARecord whose node listens; only
  // DNSCheck differs.
  EXPECT_EQ(got.DNSCheck, c.dnsCheck);
  EXPECT_FALSE(got.UpstreamCheck);
  EXPECT_FALSE(got.GatewayReady || got.Ready || got.Forwarding);
  EXPECT_EQ(got.Detail.rfind(c.detailStart, 0), 0u) << got.Detail;
  EXPECT_NE(got.Detail.find("；打点："), std::string::npos);
}

// The last lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Texts, GatewayNetnsProbeText,
    ::testing::Values(
        ProbeTextCase{"NoRoute", answerA, false, false, true, "DNS 正常，但没有可用节点，无法验证上游；打点："},
        ProbeTextCase{"NodeRefuses", answerA, true, false, true, "上游贯通失败："},
        ProbeTextCase{"NoARecord", answerNoSuchName, true, true, false, "DNS 中继探测失败：DNS 响应不含 A 记录；打点："}),
    [](const ::testing::TestParamInfo<ProbeTextCase>& info) { return std::string(info.param.name); });

TEST_F(GatewayNetnsProbe, GuestPacketsAllDroppedAsUnroutedPutThePlannedIPAdviceFirst) {
  StubDNSServer resolver(answerA, TunDiverter::kResolverAddress, kDNSPort);
  StubSocksNode a(probeEcho);
  StubSocksNode b(probeEcho);
  // Two other VMs on two exits: the guest's own address (.5) has no route and no shared one.
  start({Route{"192.168.170.6", stubNode(a)}, Route{"192.168.170.7", stubNode(b)}});
  // The guest connects to the outside address. With no route for .5 the SYN goes unanswered, and
  // the 300ms limit bounds the wait.
  guest_->Run([] {
    const int fd = test::netns_sockets::Connect(TunDiverter::kOutsideAddress, 80, 300ms);
    if (fd >= 0) ::close(fd);
  });
  // Probing waits until the forward layer has counted an incoming packet, so the dropped traffic
  // is visible to the probe.
  ASSERT_TRUE(eventually([&] { return gateway_->diag.fwdIn.load() > 0; })) << "the guest's SYN reached the forward layer";
  const ProbeResult got = gateway_->Probe();
  EXPECT_TRUE(got.GatewayReady) << got.Detail;
  // The planned-IP advice leads Detail, and the usual OK text still appears later.
  EXPECT_EQ(got.Detail.rfind(kPlannedIP, 0), 0u) << got.Detail;
  EXPECT_NE(got.Detail.find(kProbeOK), std::string::npos);
}

// Guests set up as designed ask the gateway itself on 53, which moves no NAT-path answer: the VM
// row goes by Forwarding, while Ready stays false.
TEST_F(GatewayNetnsProbe, GuestsAskingTheGatewayOn53LeaveReadyFalseWhileForwardingIsTrue) {
  StubDNSServer resolver(answerA, TunDiverter::kResolverAddress, kDNSPort);
  StubSocksNode node(probeEcho);
  startWith(node);
  std::string answered;
  std::string echoed;
  guest_->Run([&] {
    // Binds UDP to the guest address on an ephemeral port. The 3s timeouts bound recv if no answer
    // comes.
    const int udp = test::netns_sockets::Bind(SOCK_DGRAM, TunDiverter::kGuestAddress, 0);
    ASSERT_GE(udp, 0);
    test::netns_sockets::SetTimeouts(udp, 3s);
    const DNSBytes query = testing::dnsQuery(0x4242, "www.example.com");
    const sockaddr_in to = test::netns_sockets::Endpoint(TunDiverter::kGatewayAddress, kDNSPort);
    ::sendto(udp, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::vector<char> buffer(1500);
    const ssize_t got = ::recv(udp, buffer.data(), buffer.size(), 0);
    if (got > 0) answered.assign(buffer.data(), static_cast<std::size_t>(got));
    ::close(udp);

    // Next, a TCP connection to the outside address goes over the NAT path to the echoing node.
    const int tcp = test::netns_sockets::Connect(TunDiverter::kOutsideAddress, 80, 3s);
    ASSERT_GE(tcp, 0);
    if (test::netns_sockets::SendAll(tcp, "hello")) echoed = test::netns_sockets::ReceiveUpTo(tcp, 5);
    ::close(tcp);
  });
  EXPECT_GE(answered.size(), kDNSHeaderSize) << "the gateway answered on 53";
  EXPECT_EQ(echoed, "hello");
  // The node's downstream counter reaches the 5 echoed bytes asynchronously, so the test waits
  // before probing.
  ASSERT_TRUE(eventually([&] { return gateway_->diag.nodeDown.load() >= 5; }));

  const ProbeResult got = gateway_->Probe();
  // The answer from the gateway's own listener left dnsReply at 0, so TrafficCheck and Ready stay
  // false while Forwarding is true.
  EXPECT_EQ(gateway_->diag.dnsReply.load(), 0) << "only NAT-path answers count";
  EXPECT_TRUE(got.GatewayReady) << got.Detail;
  EXPECT_TRUE(got.Forwarding) << "guest traffic entered the gateway";
  EXPECT_FALSE(got.TrafficCheck);
  EXPECT_FALSE(got.Ready);
}

TEST_F(GatewayNetnsProbe, AStopWhileTheNodeCheckWaitsEndsTheProbe) {
  StubDNSServer resolver(answerA, TunDiverter::kResolverAddress, kDNSPort);
  // The silent node accepts the connection, so the node check blocks in the handshake.
  StubSocksNode silent;  // never answers the handshake
  startWith(silent);
  // Probe runs on another thread so Stop can be called while it is blocked.
  std::future<ProbeResult> probing = std::async(std::launch::async, [&] { return gateway_->Probe(); });
  ASSERT_TRUE(eventually([&] { return silent.Accepted() == 1; })) << "the probe reached the node";
  const auto before = std::chrono::steady_clock::now();
  gateway_->Stop();
  // Stop must end the waiting check within 2s with the not-running Detail, and nothing may be
  // logged about tasks failing to exit in time.
  ASSERT_EQ(probing.wait_for(3s), std::future_status::ready) << "the probe outlived the stop";
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(probing.get().Detail, "网关未运行");
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
}

}  // namespace
}  // namespace talvex::vmgw
