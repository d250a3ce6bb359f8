// The gateway's packet path against real kernels: a guest namespace behind the TUN diverter, the
// three handles opened as the gateway's start opens them, the receive loops and the drop loop on
// their own threads, and stand-in listeners on the gateway address where the relay and the DNS
// proxy would be (linux only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway_log.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/wd_api.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using test::GuestNamespace;
using test::TunDiverter;
using test::netns_sockets::Bind;
using test::netns_sockets::Endpoint;
using test::netns_sockets::Readable;
using test::netns_sockets::ReceiveUpTo;
using test::netns_sockets::SendAll;
using test::netns_sockets::SetTimeouts;

// Beside the gateway's own range (7780-7789): the life cases in this process run the relay, whose
// first closes leave those ports in TIME_WAIT, where the stand-in listener could not bind.
constexpr std::uint16_t kTcpPort = 7790;
constexpr std::uint16_t kDnsPort = 53;
constexpr std::uint16_t kOutsidePort = 80;

struct Peer {
  std::string address;
  std::uint16_t port = 0;
};

Peer peerOf(const sockaddr_in& endpoint) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &endpoint.sin_addr, text, sizeof text);
  return Peer{text, ntohs(endpoint.sin_port)};
}

Peer localOf(int fd) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
  return peerOf(endpoint);
}

Peer remoteOf(int fd) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
  return peerOf(endpoint);
}

// An ICMP echo request with its checksum; the kernel adds the IPv4 header.
std::vector<std::uint8_t> echoRequest(std::uint16_t sequence) {
  std::vector<std::uint8_t> message = {ICMP_ECHO, 0, 0, 0, 0x12, 0x34, static_cast<std::uint8_t>(sequence >> 8),
                                       static_cast<std::uint8_t>(sequence), 'p', 'i', 'n', 'g'};
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < message.size(); i += 2) sum += std::uint32_t{message[i]} << 8 | message[i + 1];
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  const auto checksum = static_cast<std::uint16_t>(~sum);
  message[2] = static_cast<std::uint8_t>(checksum >> 8);
  message[3] = static_cast<std::uint8_t>(checksum);
  return message;
}

// One gateway run over the TUN diverter, set up as the gateway's start would set it up with the
// listeners at 7780 and 53; the loops are stopped, as the gateway's stop stops them, at the end of
// each case.
class GatewayNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_NETNS();
    auto guest = GuestNamespace::Create();
    ASSERT_TRUE(guest.ok()) << guest.error().message();
    guest_.emplace(std::move(guest).value());
    auto diverter = TunDiverter::Create(*guest_);
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    diverter_ = std::move(diverter).value();

    // Stand-ins for the relay's and the DNS proxy's listeners, and the outside service a leak would reach.
    tcpListener_ = Bind(SOCK_STREAM, TunDiverter::kGatewayAddress, kTcpPort);
    dnsListener_ = Bind(SOCK_DGRAM, TunDiverter::kGatewayAddress, kDnsPort);
    outsideListener_ = Bind(SOCK_STREAM, TunDiverter::kOutsideAddress, kOutsidePort);
    ASSERT_GE(tcpListener_, 0) << std::strerror(errno);
    ASSERT_GE(dnsListener_, 0) << std::strerror(errno);
    ASSERT_GE(outsideListener_, 0) << std::strerror(errno);

    const std::optional<SubnetPrefix> prefix = parseSubnetPrefix(TunDiverter::kSubnet);
    const std::optional<IPv4> gw = parseIPv4Text(TunDiverter::kGatewayAddress);
    ASSERT_TRUE(prefix && gw);
    const wdAPI api(diverter_);
    auto net = api.openHandleAtLayer(networkFilter(*prefix, *gw, kTcpPort, kDnsPort), kLayerNetwork);
    ASSERT_TRUE(net.ok()) << net.error().message();
    handles_.push_back(*net);
    auto fwd = api.openHandleAtLayer(forwardFilter(*prefix, *gw), kLayerNetworkForward);
    ASSERT_TRUE(fwd.ok()) << fwd.error().message();
    handles_.push_back(*fwd);
    auto drop = api.openHandleAtLayer(dropFilter(*prefix, *gw, /*haveForwardHandle=*/true), kLayerNetworkForward);
    ASSERT_TRUE(drop.ok()) << drop.error().message();
    handles_.push_back(*drop);

    gateway_ = Gateway::New();
    gateway_->SetLogger([this](const std::string& line) {
      const std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
    PacketPathSetup setup;
    setup.gwIP = TunDiverter::kGatewayAddress;
    setup.subnet = TunDiverter::kSubnet;
    setup.ifIdx = diverter_->HostInterfaceIndex();
    setup.diverter = diverter_;
    setup.handle = *net;
    setup.fwdHandle = *fwd;
    setup.dropHandle = *drop;
    setup.tcpPort = kTcpPort;
    setup.dnsPort = kDnsPort;
    // Never dialed: the stand-in listener takes the relay's place.
    dataplane::NodeConfig node;
    node.ID = "n1";
    node.Host = "127.0.0.1";
    node.Port = 1080;
    setup.routes = {Route{TunDiverter::kGuestAddress, node}};
    const contracts::Status set = gateway_->SetPacketPathForTest(setup);
    ASSERT_TRUE(set.ok()) << set.error().message();

    loops_.emplace_back(&Gateway::divertLoop, gateway_, kLayerNetwork, *net);
    loops_.emplace_back(&Gateway::divertLoop, gateway_, kLayerNetworkForward, *fwd);
    loops_.emplace_back(&Gateway::dropLoop, gateway_, *drop);
  }

  void TearDown() override {
    // Counted while the handles are open: once closed, the guest's last segments have none to take them.
    if (diverter_) {
      EXPECT_EQ(diverter_->Leaks(), 0u) << "a guest packet went past every handle";
    }
    if (gateway_) {
      // The stop's order: the signal first, so that no loop logs its end, then the handles.
      gateway_->FireStopForTest();
      const wdAPI api(diverter_);
      for (const DivertHandle handle : handles_) api.closeHandle(handle);
      for (std::thread& loop : loops_) loop.join();
      for (const std::string& line : lines()) {
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("循环退出"))) << "a loop ended by the stop logged";
      }
    }
    if (outsideListener_ >= 0) {
      EXPECT_FALSE(Readable(outsideListener_, 0ms)) << "a guest connection reached " << TunDiverter::kOutsideAddress;
    }
    for (const int fd : {tcpListener_, dnsListener_, outsideListener_}) {
      if (fd >= 0) ::close(fd);
    }
    gateway_.reset();
    diverter_.reset();
  }

  std::vector<std::string> lines() const {
    const std::lock_guard lock(mu_);
    return lines_;
  }

  // A socket of the guest's; usable from any thread, it stays in the guest's namespace.
  int guestSocket(int type, int protocol = 0) const {
    int fd = -1;
    guest_->Run([&] { fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol); });
    if (fd >= 0) SetTimeouts(fd, 5s);
    return fd;
  }

  // The guest's connection to the outside address, or -1 with errno.
  int guestConnectOutside() const {
    int fd = -1;
    int error = 0;
    guest_->Run([&] {
      fd = test::netns_sockets::Connect(TunDiverter::kOutsideAddress, kOutsidePort, 5s);
      error = errno;
    });
    errno = error;
    return fd;
  }

  // Accepts the connection the redirect brought to the stand-in relay listener, or -1.
  int acceptRelayed() const {
    if (!Readable(tcpListener_, 5s)) return -1;
    const int fd = ::accept4(tcpListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) SetTimeouts(fd, 5s);
    return fd;
  }

  std::optional<GuestNamespace> guest_;
  std::shared_ptr<TunDiverter> diverter_;  // after guest_: goes first
  std::shared_ptr<Gateway> gateway_;
  std::vector<DivertHandle> handles_;  // network, forward, drop: the order the stop closes them in
  std::vector<std::thread> loops_;
  int tcpListener_ = -1;
  int dnsListener_ = -1;
  int outsideListener_ = -1;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(GatewayNetnsTest, GuestConnectToAnOutsideAddressReachesTheListenerWithBothEndsRewritten) {
  const int guest = guestConnectOutside();
  ASSERT_GE(guest, 0) << "the guest's handshake: " << std::strerror(errno);
  const int relayed = acceptRelayed();
  ASSERT_GE(relayed, 0) << "nothing reached the listener";

  const Peer guestSide = localOf(guest);
  const Peer asSeenByGuest = remoteOf(guest);
  const Peer asSeenByListener = remoteOf(relayed);
  EXPECT_EQ(asSeenByGuest.address, TunDiverter::kOutsideAddress);
  EXPECT_EQ(asSeenByGuest.port, kOutsidePort);
  EXPECT_EQ(asSeenByListener.address, TunDiverter::kGuestAddress);
  EXPECT_EQ(asSeenByListener.port, guestSide.port);

  const std::shared_ptr<natTable> nat = gateway_->currentNAT();
  ASSERT_TRUE(nat);
  const std::optional<natValue> entry = nat->get(6, TunDiverter::kGuestAddress, guestSide.port);
  ASSERT_TRUE(entry) << "no NAT entry for the guest's flow";
  EXPECT_EQ(ipv4Text(entry->replyIP), TunDiverter::kOutsideAddress);
  EXPECT_EQ(entry->replyPort, kOutsidePort);
  EXPECT_EQ(ipv4Text(entry->fwdIP), TunDiverter::kGatewayAddress);
  EXPECT_EQ(entry->fwdPort, kTcpPort);

  // Every rewritten segment carries checksums the kernels accept, or the bytes would not arrive.
  const std::string up(3000, 'u');  // more than one segment of the guest's
  const std::string down = "answer from the listener";
  ASSERT_TRUE(SendAll(guest, up));
  EXPECT_EQ(ReceiveUpTo(relayed, up.size()), up);
  ASSERT_TRUE(SendAll(relayed, down));
  EXPECT_EQ(ReceiveUpTo(guest, down.size()), down);
  ::close(guest);
  ::close(relayed);

  const diagCounters& d = gateway_->diag;
  EXPECT_GT(d.tcpRedirect.load(), 0);
  EXPECT_GT(d.tcpReply.load(), 0);
  // The closes' segments may still be on their way.
  EXPECT_TRUE(eventually([&] {
    return d.fwdIn.load() == d.tcpRedirect.load() && d.redirOK.load() == d.tcpRedirect.load() &&
           d.replyOK.load() == d.tcpReply.load();
  })) << "every guest segment comes at the forward layer and every injection succeeds";
  EXPECT_EQ(d.redirFail.load() + d.replyFail.load(), 0);
  EXPECT_EQ(d.lastDir.load(), 1) << "the first packet was the guest's SYN, inbound";
  EXPECT_EQ(d.lastIfIdx.load(), diverter_->HostInterfaceIndex());
}

TEST_F(GatewayNetnsTest, GuestDnsQueryIsAnsweredFromTheResolverItAsked) {
  const int guest = guestSocket(SOCK_DGRAM);
  ASSERT_GE(guest, 0) << std::strerror(errno);
  const sockaddr_in resolver = Endpoint(TunDiverter::kResolverAddress, 53);
  ASSERT_EQ(::sendto(guest, "query", 5, 0, reinterpret_cast<const sockaddr*>(&resolver), sizeof resolver), 5);

  // The stand-in DNS listener echoes.
  ASSERT_TRUE(Readable(dnsListener_, 5s)) << "the query did not reach the listener";
  char buffer[64];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t got =
      ::recvfrom(dnsListener_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  ASSERT_EQ(got, 5);
  EXPECT_EQ(peerOf(from).address, TunDiverter::kGuestAddress);
  ASSERT_EQ(::sendto(dnsListener_, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength),
            got);

  sockaddr_in answeredBy{};
  socklen_t answeredLength = sizeof answeredBy;
  const ssize_t answer =
      ::recvfrom(guest, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&answeredBy), &answeredLength);
  ASSERT_EQ(answer, 5) << "no answer reached the guest: " << std::strerror(errno);
  EXPECT_EQ(std::string(buffer, 5), "query");
  EXPECT_EQ(peerOf(answeredBy).address, TunDiverter::kResolverAddress);
  EXPECT_EQ(peerOf(answeredBy).port, 53);

  const std::optional<natValue> entry =
      gateway_->currentNAT()->get(17, TunDiverter::kGuestAddress, localOf(guest).port);
  ASSERT_TRUE(entry);
  EXPECT_EQ(ipv4Text(entry->replyIP), TunDiverter::kResolverAddress);
  EXPECT_EQ(entry->fwdPort, kDnsPort);
  ::close(guest);
  EXPECT_EQ(gateway_->diag.dnsQuery.load(), 1);
  EXPECT_EQ(gateway_->diag.dnsReply.load(), 1);
}

TEST_F(GatewayNetnsTest, AfterTheNATTableIsReplacedTheGuestsNextSegmentIsReset) {
  const int guest = guestConnectOutside();
  ASSERT_GE(guest, 0) << std::strerror(errno);
  const int relayed = acceptRelayed();
  ASSERT_GE(relayed, 0);
  ASSERT_TRUE(SendAll(guest, "before"));
  EXPECT_EQ(ReceiveUpTo(relayed, 6), "before");
  ASSERT_TRUE(SendAll(relayed, "ok"));
  EXPECT_EQ(ReceiveUpTo(guest, 2), "ok");

  // As at a restart: the new run's table knows nothing of the flow.
  gateway_->ReplaceNATForTest();
  char buffer[16];
  int error = 0;
  if (::send(guest, "after", 5, MSG_NOSIGNAL) < 0) {
    error = errno;  // a reset to a delayed ACK may have come first
  } else if (::recv(guest, buffer, sizeof buffer, 0) < 0) {
    error = errno;
  }
  EXPECT_EQ(error, ECONNRESET) << std::strerror(error);
  // replyOK counts replies and resets, tcpReply replies only (each before its send): read in this
  // order, more of the first means a reset went out.
  const diagCounters& d = gateway_->diag;
  EXPECT_TRUE(eventually([&] {
    const std::int64_t sent = d.replyOK.load();
    return sent > d.tcpReply.load();
  })) << "no reset was counted";
  // The listener may hear of the end (a segment it retransmits draws the guest's own reset), but
  // never the bytes.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(::recv(relayed, buffer, sizeof buffer, MSG_DONTWAIT), 0) << "the segment after the restart arrived";
  ::close(guest);
  ::close(relayed);
}

constexpr std::uint16_t kNtpPort = 123;

// What a guest sends out of the subnet that the gateway drops.
struct DropCase {
  const char* name;
  int type;  // SOCK_DGRAM to kNtpPort, or SOCK_RAW for an ICMP echo request
  std::atomic<std::int64_t> diagCounters::*counter;
  const char* wantLine;  // the one log line of the first drop; null: none
};

class GatewayNetnsDrop : public GatewayNetnsTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(GatewayNetnsDrop, GuestPacketOutIsDroppedAndCounted) {
  const DropCase& c = GetParam();
  const int outsideUdp = Bind(SOCK_DGRAM, TunDiverter::kOutsideAddress, kNtpPort);
  ASSERT_GE(outsideUdp, 0) << std::strerror(errno);
  const int guest = guestSocket(c.type, c.type == SOCK_RAW ? IPPROTO_ICMP : 0);
  ASSERT_GE(guest, 0) << std::strerror(errno);
  const sockaddr_in outside = Endpoint(TunDiverter::kOutsideAddress, c.type == SOCK_RAW ? 0 : kNtpPort);
  for (std::uint16_t sequence = 1; sequence <= 2; ++sequence) {
    const std::vector<std::uint8_t> payload =
        c.type == SOCK_RAW ? echoRequest(sequence) : std::vector<std::uint8_t>{'n', 't', 'p'};
    ASSERT_EQ(::sendto(guest, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&outside),
                       sizeof outside),
              static_cast<ssize_t>(payload.size()))
        << std::strerror(errno);
  }
  std::atomic<std::int64_t>& counter = gateway_->diag.*c.counter;
  EXPECT_TRUE(eventually([&] { return counter.load() == 2; })) << counter.load();

  EXPECT_FALSE(Readable(outsideUdp, 100ms)) << "the guest's datagram reached " << TunDiverter::kOutsideAddress;
  if (c.type == SOCK_RAW) {
    // Nothing answered the echo: it never left.
    EXPECT_FALSE(Readable(guest, 100ms));
  }
  ::close(guest);
  ::close(outsideUdp);
  const std::vector<std::string> logged = lines();
  if (c.wantLine != nullptr) {
    EXPECT_THAT(logged, ::testing::ElementsAre(c.wantLine));
  } else {
    EXPECT_THAT(logged, ::testing::IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayNetnsDrop,
    ::testing::Values(DropCase{"UdpToPort123", SOCK_DGRAM, &diagCounters::udpDropped, nullptr},
                      DropCase{"IcmpEcho", SOCK_RAW, &diagCounters::fwdDrop,
                               "虚拟机网关：已丢弃出网包 192.168.170.5 → 203.0.113.10（IP 协议号 1，防止按宿主真实 IP "
                               "泄漏）"}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::vmgw
