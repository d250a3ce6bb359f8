/*
 * Tests TunDiverter against real kernels in a guest namespace: TCP and UDP through a pass-through
 * handle, the counting of guest packets no handle takes, the layer, direction and interface a
 * received record shows, an inbound send forwarded to a guest, and the failures of Recv and Send.
 * The fixture makes a fresh namespace and diverter for every test. PassThrough gives a thread that
 * receives on one handle and sends each packet back unchanged, counting directions, until its
 * handle is closed.
 */
#include "support/tun_diverter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/netns_sockets.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/standin/errors.hpp"

namespace talvex::test {
namespace {

using namespace std::chrono_literals;
using netns_sockets::Bind;
using netns_sockets::Connect;
using netns_sockets::Endpoint;
using netns_sockets::Readable;
using vmgw::DivertHandle;
using vmgw::kLayerNetwork;
using vmgw::kLayerNetworkForward;

// The port the filter's second clause lets through from the gateway, so the listener's replies
// reach the handle.
constexpr std::uint16_t kTcpPort = 7780;
constexpr std::uint16_t kDnsPort = 53;

// The gateway's network-layer filter for this subnet, gateway and listener ports.
const std::string kNetworkFilter =
    "((tcp or udp) and ip.SrcAddr >= 192.168.170.0 and ip.SrcAddr <= 192.168.170.255 and ip.SrcAddr != "
    "192.168.170.1) or (ip.SrcAddr == 192.168.170.1 and ip.DstAddr >= 192.168.170.0 and ip.DstAddr <= "
    "192.168.170.255 and ((tcp and tcp.SrcPort == 7780) or (udp and udp.SrcPort == 53)))";
// Takes guest TCP or UDP from the subnet, other than the gateway, whose destination lies outside
// the same numeric bounds, that is, packets leaving the subnet.
const std::string kForwardFilter =
    "ip and (tcp or udp) and ip.SrcAddr >= 3232279040 and ip.SrcAddr <= 3232279295 and ip.SrcAddr != "
    "192.168.170.1 and (ip.DstAddr < 3232279040 or ip.DstAddr > 3232279295)";

using Record = std::array<std::uint8_t, vmgw::kAddressRecordSize>;

// When ok is false the packet is empty and error holds the system error Recv set.
struct Received {
  bool ok = false;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> packet;
  Record address{};
};

Received receive(vmgw::Diverter& diverter, DivertHandle handle) {
  Received out;
  // Sized for the largest packet, then cut to the length read, or to nothing when Recv failed.
  out.packet.resize(65535);
  std::uint32_t length = 0;
  out.ok = diverter.Recv(handle, out.packet.data(), static_cast<std::uint32_t>(out.packet.size()),
                         out.address.data(), &length, &out.error);
  out.packet.resize(out.ok ? length : 0);
  return out;
}

// The smallest diverting loop: every packet the handle takes is sent on unchanged, counted by
// direction. Closing the handle (the destructor does) ends it.
class PassThrough {
 public:
  PassThrough(vmgw::Diverter& diverter, const std::string& filter, int layer)
      : diverter_(diverter), handle_(diverter.Open(filter, layer, 0, 0, nullptr)) {
    loop_ = std::thread([this] {
      for (;;) {
        Received got = receive(diverter_, handle_);
        // Recv fails once the handle is closed; that is the thread's only way out.
        if (!got.ok) return;
        (vmgw::addrInbound(got.address) ? inbound_ : outbound_).fetch_add(1);
        std::uint32_t written = 0;
        // The record goes back as received, so an inbound packet returns to the host kernel and an
        // outbound one to the guest; send errors are not checked.
        diverter_.Send(handle_, got.packet.data(), static_cast<std::uint32_t>(got.packet.size()),
                       got.address.data(), &written, nullptr);
      }
    });
  }
  ~PassThrough() {
    // Closing first wakes a Recv blocked in the loop, so the join can return.
    diverter_.Close(handle_);
    loop_.join();
  }

  bool opened() const { return handle_ != vmgw::kInvalidDivertHandle; }
  int inbound() const { return inbound_.load(); }
  int outbound() const { return outbound_.load(); }

 private:
  vmgw::Diverter& diverter_;
  const DivertHandle handle_;
  std::atomic<int> inbound_{0};
  std::atomic<int> outbound_{0};
  std::thread loop_;
};

class TunDiverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_REQUIRE_NETNS();
    auto guest = GuestNamespace::Create();
    ASSERT_TRUE(guest.ok()) << guest.error().message();
    // Built only after the check above, hence optional.
    guest_.emplace(std::move(guest).value());
    auto diverter = TunDiverter::Create(*guest_);
    ASSERT_TRUE(diverter.ok()) << diverter.error().message();
    diverter_ = std::move(diverter).value();
  }

  std::optional<GuestNamespace> guest_;
  std::unique_ptr<TunDiverter> diverter_;  // after guest_: goes first
};

TEST_F(TunDiverterTest, GuestTcpToTheGatewayListenerThroughAPassThroughLoop) {
  // The gateway address is the host link's, so this socket listens in the host namespace.
  const int listener = Bind(SOCK_STREAM, TunDiverter::kGatewayAddress, kTcpPort);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  PassThrough loop(*diverter_, kNetworkFilter, kLayerNetwork);
  ASSERT_TRUE(loop.opened());

  std::string guestGot;
  int guestError = 0;
  std::thread client = guest_->Start([&] {
    const int fd = Connect(TunDiverter::kGatewayAddress, kTcpPort, 5s);
    if (fd < 0) {
      guestError = errno;
      return;
    }
    // 19 and 20 are the lengths of the two greetings.
    if (netns_sockets::SendAll(fd, "hello from the guest")) guestGot = netns_sockets::ReceiveUpTo(fd, 19);
    ::close(fd);
  });
  std::string hostGot;
  // A bounded wait, so a broken path fails the checks below instead of hanging the test.
  if (Readable(listener, 5s)) {
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    netns_sockets::SetTimeouts(accepted, 5s);
    hostGot = netns_sockets::ReceiveUpTo(accepted, 20);
    netns_sockets::SendAll(accepted, "hello from the host");
    ::close(accepted);
  }
  client.join();
  ::close(listener);

  EXPECT_EQ(guestError, 0) << std::strerror(guestError);
  EXPECT_EQ(hostGot, "hello from the guest");
  EXPECT_EQ(guestGot, "hello from the host");
  // Both directions went through the handle, not past it.
  EXPECT_GT(loop.inbound(), 0);
  EXPECT_GT(loop.outbound(), 0);
  // Every guest packet went to the gateway, so none counts as a leak.
  EXPECT_EQ(diverter_->Leaks(), 0u);
}

TEST_F(TunDiverterTest, GuestUdpToTheGatewayDnsPortIsAnswered) {
  const int server = Bind(SOCK_DGRAM, TunDiverter::kGatewayAddress, kDnsPort);
  ASSERT_GE(server, 0) << std::strerror(errno);
  PassThrough loop(*diverter_, kNetworkFilter, kLayerNetwork);

  std::string guestGot;
  std::thread client = guest_->Start([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    netns_sockets::SetTimeouts(fd, 5s);
    const sockaddr_in gateway = Endpoint(TunDiverter::kGatewayAddress, kDnsPort);
    ::sendto(fd, "query", 5, 0, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway);
    char buffer[64];
    // The socket timeout set above bounds this wait when no answer comes.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) guestGot.assign(buffer, static_cast<std::size_t>(got));
    ::close(fd);
  });
  std::string hostGot;
  if (Readable(server, 5s)) {
    char buffer[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got > 0) hostGot.assign(buffer, static_cast<std::size_t>(got));
    ::sendto(server, "answer", 6, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    char source[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
    // The source is the guest's own address: the packet crossed the handle unchanged.
    EXPECT_STREQ(source, TunDiverter::kGuestAddress);
  }
  client.join();
  ::close(server);

  EXPECT_EQ(hostGot, "query");
  EXPECT_EQ(guestGot, "answer");
  // Exactly one each: UDP has no handshake, so the query is the only inbound packet and the answer
  // the only outbound one.
  EXPECT_EQ(loop.inbound(), 1);
  EXPECT_EQ(loop.outbound(), 1);
}

struct LeakCase {
  const char* name;
  int type;                  // SOCK_STREAM or SOCK_DGRAM
  // Opened at the network layer, which guest packets leaving the subnet never reach.
  bool networkHandleOpen;    // a network-layer handle is open but never sees forward-layer packets
};

class TunDiverterLeak : public TunDiverterTest, public ::testing::WithParamInterface<LeakCase> {};

TEST_P(TunDiverterLeak, GuestPacketOutsideTheSubsetNoHandleTakesIsCountedAndGoesNowhere) {
  const LeakCase& c = GetParam();
  constexpr std::uint16_t kPort = 8443;
  const int listener = Bind(c.type, TunDiverter::kOutsideAddress, kPort);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  std::optional<PassThrough> loop;
  if (c.networkHandleOpen) loop.emplace(*diverter_, kNetworkFilter, kLayerNetwork);

  guest_->Run([&] {
    if (c.type == SOCK_STREAM) {
      // The timeout ends the attempt; SYN retries within it can add leaks.
      const int fd = Connect(TunDiverter::kOutsideAddress, kPort, 1500ms);  // its SYNs go nowhere
      if (fd >= 0) ::close(fd);
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in outside = Endpoint(TunDiverter::kOutsideAddress, kPort);
    ::sendto(fd, "leak?", 5, 0, reinterpret_cast<const sockaddr*>(&outside), sizeof outside);
    ::close(fd);
  });
  // A short wait suffices since the guest's packets were dropped, not delayed.
  EXPECT_FALSE(Readable(listener, 500ms)) << "a guest packet reached " << TunDiverter::kOutsideAddress;
  ::close(listener);

  if (c.type == SOCK_DGRAM) {
    // One datagram gives exactly one leak; TCP may retry its SYN, hence at least one.
    EXPECT_EQ(diverter_->Leaks(), 1u);
  } else {
    EXPECT_GE(diverter_->Leaks(), 1u);
  }
  // Packets leaving the subnet are offered at the forward layer, so the network-layer handle saw
  // none.
  if (loop) {
    EXPECT_EQ(loop->inbound(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunDiverterLeak,
    ::testing::Values(LeakCase{"UdpNoHandle", SOCK_DGRAM, false}, LeakCase{"TcpNoHandle", SOCK_STREAM, false},
                      LeakCase{"UdpNetworkHandleOnly", SOCK_DGRAM, true}),
    [](const ::testing::TestParamInfo<LeakCase>& info) { return std::string(info.param.name); });

struct RecordCase {
  const char* name;
  bool fromGuest;       // else the host sends
  const char* destination;
  int layer;
  const char* filter;
};

class TunDiverterRecord : public TunDiverterTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(TunDiverterRecord, LayerDirectionAndInterfaceFollowWhereThePacketCameFrom) {
  const RecordCase& c = GetParam();
  std::uint32_t error = 0;
  const DivertHandle handle = diverter_->Open(c.filter, c.layer, 0, 0, &error);
  ASSERT_NE(handle, vmgw::kInvalidDivertHandle) << error;
  // Recv blocks until a packet arrives, so it waits on its own thread while the packet is sent.
  auto received = std::async(std::launch::async, [&] { return receive(*diverter_, handle); });

  const auto sendOne = [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 9 needs no listener: the handle takes the datagram before any socket would.
    const sockaddr_in to = Endpoint(c.destination, 9);
    ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
  };
  if (c.fromGuest) {
    // Run puts the send in the guest namespace; otherwise it leaves from the test's host thread.
    guest_->Run(sendOne);
  } else {
    sendOne();
  }
  if (received.wait_for(5s) != std::future_status::ready) {
    // Closing wakes the blocked Recv, so the future's thread ends before the test returns.
    diverter_->Close(handle);
    FAIL() << "the handle received nothing";
  }
  const Received got = received.get();
  ASSERT_TRUE(got.ok) << got.error;
  // Direction follows the source: inbound from the guest, outbound from the host.
  EXPECT_EQ(vmgw::addrInbound(got.address), c.fromGuest);
  EXPECT_EQ(vmgw::addrUint32(got.address, vmgw::kAddrIfIdxOffset), diverter_->HostInterfaceIndex());
  ASSERT_GE(got.packet.size(), 20u);
  // Byte 9 of an IPv4 header holds the protocol; 17 is UDP.
  EXPECT_EQ(got.packet[9], 17);  // UDP
  EXPECT_EQ(diverter_->Leaks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunDiverterRecord,
    ::testing::Values(
        RecordCase{"GuestOutsideAtForwardLayer", true, TunDiverter::kOutsideAddress, kLayerNetworkForward,
                   kForwardFilter.c_str()},
        RecordCase{"GuestToGatewayAtNetworkLayer", true, TunDiverter::kGatewayAddress, kLayerNetwork, "udp"},
        RecordCase{"GuestToGuestAtNetworkLayer", true, "192.168.170.9", kLayerNetwork, "udp"},
        RecordCase{"HostToGuestOutbound", false, TunDiverter::kGuestAddress, kLayerNetwork,
                   "ip.SrcAddr == 192.168.170.1 and udp.DstPort == 9"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// A UDP datagram from 203.0.113.10:53 to the guest's port, checksums left to CalcChecksums.
std::vector<std::uint8_t> datagramToGuest(std::uint16_t guestPort, const std::string& payload) {
  // 28 is a 20-byte IP header plus an 8-byte UDP header: "reset-like" gives a total of 38 and a
  // UDP length of 18.
  const auto total = static_cast<std::uint16_t>(28 + payload.size());
  std::vector<std::uint8_t> packet = {
      0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total),  // version, length
      0, 0, 0, 0, 64, 17, 0, 0,                                                            // id, TTL, UDP
      203, 0, 113, 10, 192, 168, 170, 5,                                                   // source, destination
      0, 53, static_cast<std::uint8_t>(guestPort >> 8), static_cast<std::uint8_t>(guestPort),
      static_cast<std::uint8_t>((total - 20) >> 8), static_cast<std::uint8_t>(total - 20), 0, 0};
  // Both checksum fields are left zero for CalcChecksums to fill.
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

TEST_F(TunDiverterTest, InboundSendAddressedToAGuestIsForwardedToIt) {
  constexpr std::uint16_t kGuestPort = 9999;
  int guestFd = -1;
  // Bound inside the guest namespace; the descriptor stays usable from the test's thread.
  guest_->Run([&] { guestFd = Bind(SOCK_DGRAM, TunDiverter::kGuestAddress, kGuestPort); });
  ASSERT_GE(guestFd, 0) << std::strerror(errno);
  netns_sockets::SetTimeouts(guestFd, 5s);
  // This handle only has to be open for Send to accept it; no packet in this test has destination
  // port 1.
  const DivertHandle handle = diverter_->Open("udp and udp.DstPort == 1", kLayerNetwork, 0, 0, nullptr);
  std::vector<std::uint8_t> packet = datagramToGuest(kGuestPort, "reset-like");
  // Without the filled checksums the guest kernel would discard the datagram.
  ASSERT_TRUE(diverter_->CalcChecksums(packet.data(), static_cast<std::uint32_t>(packet.size()), 0));
  Record inbound{};
  vmgw::setAddrInbound(inbound, true);
  std::uint32_t error = 0;
  ASSERT_TRUE(diverter_->Send(handle, packet.data(), static_cast<std::uint32_t>(packet.size()), inbound.data(),
                              nullptr, &error))
      << error;

  char buffer[32];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t got = ::recvfrom(guestFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  ::close(guestFd);
  // 10 is the payload's length.
  ASSERT_EQ(got, 10) << "the guest got nothing: " << std::strerror(errno);
  EXPECT_EQ(std::string(buffer, 10), "reset-like");
  char source[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
  EXPECT_STREQ(source, TunDiverter::kOutsideAddress);
}

TEST_F(TunDiverterTest, CloseWakesABlockedRecv) {
  const DivertHandle handle = diverter_->Open(kNetworkFilter, kLayerNetwork, 0, 0, nullptr);
  auto received = std::async(std::launch::async, [&] { return receive(*diverter_, handle); });
  // Nothing matches in 100 ms, which shows Recv is still blocked.
  EXPECT_EQ(received.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(diverter_->Close(handle));
  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  const Received got = received.get();
  EXPECT_FALSE(got.ok);
  // A Recv woken by Close fails with the aborted-operation error.
  EXPECT_EQ(got.error, vmgw::standin::kErrorOperationAborted);
}

TEST_F(TunDiverterTest, SendRefusesAHandleNotOpen) {
  // A minimal version 4 header; its content does not matter, since the handle is checked first.
  const std::uint8_t packet[20] = {0x45};
  const Record record{};
  std::uint32_t error = 0;
  // 12345 was never returned by Open.
  EXPECT_FALSE(diverter_->Send(12345, packet, sizeof packet, record.data(), nullptr, &error));
  EXPECT_EQ(error, vmgw::standin::kErrorInvalidHandle);
}

}  // namespace
}  // namespace talvex::test
