// The gateway's Start and Stop against real kernels: the TUN diverter between a guest namespace and
// the test's host namespace, the gateway's own listeners on 192.168.170.1 and a scripted host
// (linux only).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway_netns_fixture.hpp"
#include "gateway_log.hpp"
#include "refusing_diverter.hpp"
#include "scripted_host.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using test::GuestNamespace;
using test::TunDiverter;
using testing::RefusingDiverter;
using testing::ScriptedHost;

constexpr std::uint16_t kOutsideServicePort = 80;

// Ends a guest connection with a reset. The relay closes a connection whose dial failed, and a
// gateway that closes first leaves its listener port in TIME_WAIT, where these cases bind again.
void resetClose(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

std::vector<Route> guestRoute() {
  dataplane::NodeConfig node;
  node.ID = "n1";
  node.Host = "127.0.0.1";  // nothing listens there: the relay's dial is refused
  node.Port = 1080;
  return {Route{TunDiverter::kGuestAddress, node}};
}

class GatewayNetnsLife : public testing::GatewayNetnsFixture {
 protected:
  testing::ScriptedHost::Answer toolAnswers() const override {
    return [](const testing::ToolCall& call) {
      return call.tool == "powershell.exe" ? testing::ranOK("Enabled\r\n") : testing::ranOK();
    };
  }

  void make(RefusingDiverter::Refuse refuse = [](const std::string&, int) { return false; }) {
    auto counting = [this, refuse](const std::string& filter, int layer) {
      ++opens_;
      return refuse(filter, layer);
    };
    auto diverter = std::make_shared<RefusingDiverter>(tun_, counting);
    GatewayOptions options = netnsOptions();
    options.diverters = [diverter]() -> contracts::Result<std::shared_ptr<Diverter>> { return std::shared_ptr<Diverter>(diverter); };
    gateway_ = Gateway::New(std::move(options));
  }

  contracts::Status start(std::vector<Route> routes = guestRoute()) {
    return gateway_->Start(TunDiverter::kGatewayAddress, TunDiverter::kSubnet, routes, tun_->HostInterfaceIndex(),
                           logger(), false);
  }

  // The guest's connection to the outside address (the kernel's backlog of the gateway's listener
  // completes it), or -1 with errno.
  int guestConnectOutside(std::chrono::milliseconds limit = 5s) const {
    int fd = -1;
    int error = 0;
    guest_->Run([&] {
      fd = test::netns_sockets::Connect(TunDiverter::kOutsideAddress, kOutsideServicePort, limit);
      error = errno;
    });
    errno = error;
    return fd;
  }

  std::atomic<int> opens_{0};
};

TEST_F(GatewayNetnsLife, AGuestFlowReachesTheGatewaysOwnListenerAndStopEndsTheBlockedReceivesAtOnce) {
  make();
  ASSERT_TRUE(start().ok());
  // 7780 unless an earlier case's connections to it linger in TIME_WAIT (the listener sets no
  // SO_REUSEADDR, which on Windows would let another program take its port).
  const auto [tcpPort, dnsPort] = gateway_->ListenPortsForTest();
  EXPECT_GE(tcpPort, 7780);
  EXPECT_LE(tcpPort, 7789);
  EXPECT_EQ(dnsPort, 53);
  const int guest = guestConnectOutside();
  ASSERT_GE(guest, 0) << "the guest's handshake: " << std::strerror(errno);
  resetClose(guest);
  EXPECT_GT(gateway_->diag.tcpRedirect.load(), 0);
  EXPECT_GT(gateway_->diag.tcpReply.load(), 0);
  EXPECT_TRUE(eventually([&] { return gateway_->fwdSnapshot().state == "Enabled"; }));

  std::this_thread::sleep_for(50ms);  // every receive is blocked again
  const auto before = std::chrono::steady_clock::now();
  gateway_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
  EXPECT_EQ(countLines("循环退出"), 0) << "a loop ended by the stop logged";
  EXPECT_EQ(lines().back(), "虚拟机网关已停止");
  const int again =
      test::netns_sockets::Bind(SOCK_STREAM, TunDiverter::kGatewayAddress, static_cast<std::uint16_t>(tcpPort));
  EXPECT_GE(again, 0) << "the listener was left open";
  if (again >= 0) ::close(again);
}

TEST_F(GatewayNetnsLife, EveryTCPPortTakenFailsTheStartWithTheLastListenError) {
  std::vector<int> held;
  for (std::uint16_t port = 7780; port <= 7789; ++port) {
    held.push_back(test::netns_sockets::Bind(SOCK_STREAM, TunDiverter::kGatewayAddress, port));
    ASSERT_GE(held.back(), 0) << std::strerror(errno);
  }
  make();
  const contracts::Status started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(),
            "监听网关 TCP 端口失败: listen tcp4 192.168.170.1:7789: bind: " + std::string(std::strerror(EADDRINUSE)));
  EXPECT_EQ(opens_.load(), 0) << "no handle was opened";
  EXPECT_FALSE(gateway_->Running());
  for (const int fd : held) ::close(fd);
}

TEST_F(GatewayNetnsLife, AFailedStartLeavesNoListenerAndNoHandle) {
  make([](const std::string&, int layer) { return layer == kLayerNetwork; });
  const contracts::Status started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().message(), ::testing::StartsWith("WinDivertOpen 失败（filter="));
  EXPECT_EQ(opens_.load(), 1);
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int fd = test::netns_sockets::Bind(type, TunDiverter::kGatewayAddress, type == SOCK_STREAM ? 7780 : 53);
    EXPECT_GE(fd, 0) << "a listener was left open: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  // No handle takes the guest's packets: its connection to the gateway address meets no listener.
  int fd = -1;
  guest_->Run([&] { fd = test::netns_sockets::Connect(TunDiverter::kGatewayAddress, 7780, 1s); });
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);
}

TEST_F(GatewayNetnsLife, ARefusedDropHandleIsOnlyLoggedAndGuestsStillGetThrough) {
  make(&RefusingDiverter::dropHandle);
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(countLines("虚拟机网关：防泄漏丢弃句柄打开失败（"), 1);
  const int guest = guestConnectOutside();
  EXPECT_GE(guest, 0) << std::strerror(errno);
  if (guest >= 0) resetClose(guest);
}

TEST_F(GatewayNetnsLife, UpdateRoutesAppliesToTheNextPacket) {
  make();
  ASSERT_TRUE(start({}).ok());
  EXPECT_LT(guestConnectOutside(300ms), 0) << "a guest without a route got through";
  EXPECT_GT(gateway_->diag.tcpNoNode.load(), 0);
  const std::int64_t redirected = gateway_->diag.tcpRedirect.load();
  gateway_->UpdateRoutes(guestRoute());
  const int guest = guestConnectOutside();
  ASSERT_GE(guest, 0) << "the route did not apply: " << std::strerror(errno);
  resetClose(guest);
  EXPECT_GT(gateway_->diag.tcpRedirect.load(), redirected);
}

TEST_F(GatewayNetnsLife, InterfaceIndexForIPFindsTheHostLink) {
  const std::uint8_t gw[] = {192, 168, 170, 1};
  const std::uint8_t mapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 170, 1};
  const std::uint8_t loopback6[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::uint8_t absent[] = {192, 168, 171, 1};
  EXPECT_EQ(InterfaceIndexForIP(gw), tun_->HostInterfaceIndex());
  EXPECT_EQ(InterfaceIndexForIP(mapped), tun_->HostInterfaceIndex());
  EXPECT_EQ(InterfaceIndexForIP(loopback6), 0u);
  EXPECT_EQ(InterfaceIndexForIP(absent), 0u);
}

}  // namespace
}  // namespace talvex::vmgw
