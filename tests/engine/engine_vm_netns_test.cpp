// The VM road end to end on linux: the engine in VM mode over the real gateway on the TUN diverter,
// a guest namespace behind it at 192.168.170.5, microsocks as the VM's node, a resolver of the
// test's for the probe's host and an echo on the outside address 203.0.113.10 of the host namespace.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/gateway_factory.hpp"
#include "engine/vm_refresh_fixture.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/node_peers.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/dns_builder.hpp"
#include "vmgw/scripted_host.hpp"
#include "vmgw/stub_dns_server.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using talvex::test::GuestNamespace;
using talvex::test::TunDiverter;

constexpr std::uint16_t kEchoPort = 80;

// Accepts on the outside address and echoes each connection on a thread of its own (small exchanges
// only); the probe's port 443 is served the same way.
class OutsidePeer {
 public:
  explicit OutsidePeer(std::uint16_t port) {
    listener_ = talvex::test::netns_sockets::Bind(SOCK_STREAM, TunDiverter::kOutsideAddress, port);
    if (listener_ < 0 || ::listen(listener_, 16) != 0) {
      ADD_FAILURE() << "no listener on " << TunDiverter::kOutsideAddress << ":" << port;
      return;
    }
    acceptor_ = std::thread([this] {
      while (!stop_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        served_.emplace_back([this, fd] { echo(fd); });
      }
    });
  }
  ~OutsidePeer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& thread : served_) thread.join();
    if (listener_ >= 0) ::close(listener_);
  }

 private:
  void echo(int fd) const {
    talvex::test::netns_sockets::SetTimeouts(fd, 2s);
    char buffer[4096];
    while (!stop_) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got == 0) break;
      if (got < 0) continue;  // the time-out: look at stop_ again
      if (::send(fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    ::close(fd);
  }

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> served_;
};

// The resolver's answer to the probe's query: 203.0.113.10.
std::optional<vmgw::DNSBytes> answerOutside(const vmgw::DNSBytes& query) {
  if (query.size() < vmgw::kDNSHeaderSize) return std::nullopt;
  vmgw::DNSBytes out = query;
  out[2] = 0x81;
  out[3] = 0x80;
  out[6] = 0;
  out[7] = 1;
  vmgw::testing::putRecord(out, vmgw::kDNSTypeA, {203, 0, 113, 10});
  return out;
}

std::optional<contracts::VMStatusEntry> RowOf(const Engine& engine) {
  const Snapshot snapshot = engine.Snapshot();
  if (snapshot.vmRows.empty()) return std::nullopt;
  return snapshot.vmRows[0];
}

TEST(EngineVMRoadNetns, GuestIsProxiedThroughItsNodeCountedAndDroppedOnceUnbound) {
  TALVEX_REQUIRE_NETNS();
  TALVEX_REQUIRE_PEER(talvex::test::kMicrosocks);
  auto guest = GuestNamespace::Create();
  ASSERT_TRUE(guest.ok()) << guest.error().message();
  auto created = TunDiverter::Create(*guest);
  ASSERT_TRUE(created.ok()) << created.error().message();
  std::shared_ptr<TunDiverter> tun = std::move(created).value();

  OutsidePeer echo(kEchoPort);
  OutsidePeer probeTarget(443);
  vmgw::testing::StubDNSServer resolver(answerOutside, TunDiverter::kResolverAddress, vmgw::kDNSPort);
  talvex::test::PeerProcess socks = talvex::test::StartMicrosocks();
  vmgw::testing::ScriptedHost host;

  vmgw::GatewayOptions gatewayOptions;
  gatewayOptions.diverters = [tun]() -> contracts::Result<std::shared_ptr<vmgw::Diverter>> {
    return std::shared_ptr<vmgw::Diverter>(tun);
  };
  gatewayOptions.host = host.setup();
  gatewayOptions.directResolvers = {TunDiverter::kResolverAddress};
  gatewayOptions.probeHost = "probe.example.com";

  const contracts::VMInstance vm = test::RunningVM("guest");
  auto clock = std::make_shared<test::FakeClock>();
  auto log = std::make_shared<test::LogRecorder>();
  VMRefreshOptions refresh;
  refresh.detect = [clock](std::string_view) {
    vm::GatewayState state = test::ConfiguredHost();
    state.CheckedAt = clock->Now();
    return state;
  };
  // ARP finds the guest where its MAC puts it.
  refresh.resolveIPs = [id = vm.ID](std::span<const contracts::VMInstance>, const std::map<std::string, std::string>&) {
    return std::map<std::string, std::string>{{id, TunDiverter::kGuestAddress}};
  };
  refresh.gateways = NewGatewayFactory(gatewayOptions);
  refresh.clock = [clock] { return clock->Now(); };
  refresh.log = [log](const std::string& line) { log->Add(line); };

  core::AllocationEngine alloc;
  test::ScriptedProvider provider;
  test::ScriptedCapture capture;
  EngineOptions options;
  options.capture = capture.AsCapture();
  options.clock = [clock] { return clock->Now(); };
  options.vm = NewVMRefresh(std::move(refresh));
  options.interval = 1h;  // the test scans by hand, moving the clock between scans
  Engine engine(alloc, provider.AsProvider(), std::move(options));
  engine.SetVMProvider([vm] { return std::vector<contracts::VMInstance>{vm}; });
  contracts::ProfileSettings settings = test::Active(contracts::ProxyMode::kVM);
  settings.VMGatewayEnabled = true;
  settings.VMSubnet = TunDiverter::kSubnet;
  settings.RemoteDNS = false;
  settings.VMRules = {{vm.ID, "1"}};
  provider.Set({test::Node("1", "127.0.0.1", socks.port())}, settings);
  capture.Set({test::Process(500, "vmware-vmx.exe", 0, 0, "vmware-vmx.exe " + vm.ID)});

  // The first scan starts the gateway and its first probe, before any guest traffic.
  engine.Start();
  ASSERT_TRUE(test::Eventually([&] { return log->Count("probe ready=") == 1; }, 15s)) << socks.Output();
  ASSERT_EQ(log->Count("gateway: start ip=192.168.170.1 subnet=192.168.170 "), 1);

  const std::string ping = "ping through the node";
  int fd = -1;
  guest->Run([&] { fd = talvex::test::netns_sockets::Connect(TunDiverter::kOutsideAddress, kEchoPort, 5s); });
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(talvex::test::netns_sockets::SendAll(fd, ping));
  EXPECT_EQ(talvex::test::netns_sockets::ReceiveUpTo(fd, ping.size()), ping) << socks.Output();
  ::close(fd);

  // Past the probe's 30 s: the next refresh probes again, and the one after its end shows it.
  clock->Advance(31s);
  engine.Scan();
  ASSERT_TRUE(test::Eventually([&] { return log->Count("probe ready=") == 2; }, 15s));
  std::optional<contracts::VMStatusEntry> row;
  ASSERT_TRUE(test::Eventually([&] {
    engine.Scan();
    row = RowOf(engine);
    return row && row->State == "已代理" && row->UpBytes >= static_cast<std::int64_t>(ping.size());
  })) << (row ? row->State + " " + row->LanIP + " up " + std::to_string(row->UpBytes) + " down " + std::to_string(row->DownBytes) + " " + row->NetworkMessage : "no row");
  EXPECT_EQ(row->LanIP, TunDiverter::kGuestAddress);
  EXPECT_EQ(row->Pid, 500);
  // The gateway counts what its relay moved for the guest, the node's handshake included.
  EXPECT_GE(row->DownBytes, static_cast<std::int64_t>(ping.size()));
  EXPECT_EQ(row->BytesSent, row->UpBytes);
  EXPECT_EQ(row->BytesReceived, row->DownBytes);
  bool checked = false;
  for (const std::string& line : log->Lines()) {
    checked = checked || (line.starts_with("probe ready=") && line.find(" dns=true upstream=true") != std::string::npos);
  }
  EXPECT_TRUE(checked) << "no probe passed its DNS and upstream checks";

  // Unbound: the next refresh drops the route, and the guest's next connection is dropped.
  settings.VMRules.clear();
  provider.SetSettings(settings);
  engine.KickVMRefresh();
  engine.Scan();
  guest->Run([&] { fd = talvex::test::netns_sockets::Connect(TunDiverter::kOutsideAddress, kEchoPort, 5s); });
  if (fd >= 0) {
    // A relayed connection would echo this; an unrouted one is closed without an answer.
    talvex::test::netns_sockets::SendAll(fd, "x");
    EXPECT_EQ(talvex::test::netns_sockets::ReceiveUpTo(fd, 1), "") << "an unrouted guest connection was relayed";
    ::close(fd);
  }
  engine.Stop();
}

}  // namespace
}  // namespace talvex::engine
