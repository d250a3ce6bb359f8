// The gateway's life cycle under Wine, through the system's diverter provider: the stand-in
// WinDivert DLL written out of the test binary and bound as at every start, the firewall and
// forwarding commands run by the system's runner on fake netsh and PowerShell. On 127.0.0.1 with
// the subnet "127.0.0"; guest packets are only ever injected into the stand-in.
#include "vmgw/gateway.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "platform/child_process.hpp"
#include "platform/system_error.hpp"
#include "support/fake_tool.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/gateway_log.hpp"
#include "vmgw/packet_builder.hpp"
#include "vmgw/start_seams.hpp"
#include "vmgw/win/standin_control.hpp"
#include "vmgw/win/test_folders.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::GatewayLog;
using test::FakeCall;
using test::FakeStep;
using testing::TestFolders;

constexpr char kWineGw[] = "127.0.0.1";
constexpr char kWineSubnet[] = "127.0.0";
constexpr IPv4 kWineGwIP{127, 0, 0, 1};
constexpr SubnetPrefix kWinePrefix{127, 0, 0};
constexpr IPv4 kWineGuest{127, 0, 0, 5};
// Outside the VM subnet, so the guest's SYN is not guest-to-guest traffic.
constexpr IPv4 kWineRequested{127, 0, 1, 80};
constexpr std::uint32_t kWineIfIdx = 9;
// Fake tools and a busy wineserver make everything slower than on linux.
constexpr std::chrono::milliseconds kWineWait = 10s;

bool wineTCPFree(int port) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  asio::error_code ec;
  acceptor.open(asio::ip::tcp::v4(), ec);
  if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  if (!ec) acceptor.listen(8, ec);
  return !ec;
}

bool wineUDPFree(int port) {
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  asio::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

std::vector<std::string> powerShellArgs(std::string script) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::move(script)};
}

std::vector<std::string> forwardingQuery() {
  return powerShellArgs("(Get-NetIPInterface -InterfaceIndex 9 -AddressFamily IPv4).Forwarding");
}
std::vector<std::string> forwardingSet() {
  return powerShellArgs(
      "Set-NetIPInterface -InterfaceIndex 9 -AddressFamily IPv4 -Forwarding Enabled -ErrorAction Stop");
}
std::vector<std::string> forwardingNetsh() {
  return {"interface", "ipv4", "set", "interface", "9", "forwarding=enable"};
}

// The four firewall runs of a start on 127.0.0.1 with these listeners.
std::vector<FakeCall> firewallCalls(int tcpPort, int dnsPort) {
  const auto add = [](const char* name, const char* protocol, int port) {
    return FakeCall{"netsh.exe",
                    {"advfirewall", "firewall", "add", "rule", std::string("name=") + name, "dir=in", "action=allow",
                     std::string("protocol=") + protocol, "localip=127.0.0.1", "remoteip=127.0.0.0/24",
                     "localport=" + std::to_string(port), "profile=any", "enable=yes"}};
  };
  return {FakeCall{"netsh.exe", {"advfirewall", "firewall", "delete", "rule", "name=TALVEX-VMGW-TCP"}},
          add("TALVEX-VMGW-TCP", "TCP", tcpPort),
          FakeCall{"netsh.exe", {"advfirewall", "firewall", "delete", "rule", "name=TALVEX-VMGW-UDP"}},
          add("TALVEX-VMGW-UDP", "UDP", dnsPort)};
}

std::vector<std::pair<std::string, std::vector<std::string>>> toolsAndArguments(const std::vector<FakeCall>& calls) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const FakeCall& call : calls) out.emplace_back(call.tool, call.arguments);
  return out;
}

dataplane::NodeConfig wineNode() {
  dataplane::NodeConfig node;
  node.ID = "n";
  node.Host = "127.0.0.2";
  node.Port = 1080;
  return node;
}

// One gateway over the system's diverter provider, its folders the test's own, its host commands
// run on fake netsh and PowerShell, GetIpInterfaceEntry scripted; lines kept.
class WineGateway : public ::testing::Test, public GatewayLog {
 protected:
  using BeforeOpen = std::function<void(const WinDivertStandin&)>;

  void SetUp() override {
    tools_.Plant("netsh.exe");
    tools_.Plant("powershell.exe");
    // netsh's firewall runs, and whatever else a case leaves unscripted, succeed silently.
    tools_.AnswerOtherwise({});
  }

  void TearDown() override {
    if (!gateway_) return;
    gateway_->Stop();
    // The forwarding check and the receive threads hold the gateway, and with it the DLL, for a
    // moment after Stop: wait for them, so that neither the DLL nor a tool is in use when the
    // folders go.
    std::weak_ptr<Gateway> last = gateway_;
    gateway_.reset();
    EXPECT_TRUE(eventually([&] { return last.expired(); }, kWineWait)) << "a task still holds the gateway";
  }

  // The system provider; once it has loaded the DLL, the stand-in's control is bound (which resets
  // it) and `beforeOpen` runs on it before the first open.
  Gateway& make(BeforeOpen beforeOpen = {}) {
    GatewayOptions options;
    options.diverters = [this, beforeOpen]() -> contracts::Result<std::shared_ptr<Diverter>> {
      contracts::Result<std::shared_ptr<Diverter>> diverter = SystemDiverterProvider()();
      if (!diverter) return diverter;
      standin_ = std::make_unique<WinDivertStandin>(test::Utf8Of(folders_.programData() / "WinDivert.dll"));
      if (beforeOpen) beforeOpen(*standin_);
      return diverter;
    };
    options.host = host();
    gateway_ = Gateway::New(std::move(options));
    return *gateway_;
  }

  contracts::Status start(std::uint32_t ifIdx) {
    return gateway_->Start(kWineGw, kWineSubnet, {Route{"127.0.0.5", wineNode()}}, ifIdx, logger(), false);
  }

  // The system's runner, on the fakes' folder. Flat, not System32's layout: the fake reads its
  // scenario beside itself.
  HostSetup host() {
    HostSetup host = SystemHostSetup();
    host.run = [folder = tools_.Folder()](const std::string& tool, const std::vector<std::string>& arguments) {
      return platform::SystemChildProcessRunner()->Run(folder + "\\" + tool, arguments, kHostCommandLimit);
    };
    host.readForwarding = [this](std::uint32_t ifIdx) -> contracts::Result<bool> {
      const std::lock_guard lock(mu_);
      reads_.push_back(ifIdx);
      if (table_.empty()) return contracts::Error("GetIpInterfaceEntry: not scripted");
      const bool enabled = table_.front();
      if (table_.size() > 1) table_.erase(table_.begin());
      return enabled;
    };
    return host;
  }

  // GetIpInterfaceEntry's Forwarding flag in turn, the last one again once they run out.
  void scriptTable(std::vector<bool> reads) {
    const std::lock_guard lock(mu_);
    table_ = std::move(reads);
  }
  std::vector<std::uint32_t> tableReads() const {
    const std::lock_guard lock(mu_);
    return reads_;
  }


  // Declared first: the DLL and the fakes live in its folders, and go with it, last.
  TestFolders folders_;
  test::FakeToolFolder tools_;
  std::shared_ptr<Gateway> gateway_;
  // Bound by the provider on Start's thread; read by the test once Start has returned.
  std::unique_ptr<WinDivertStandin> standin_;

 private:
  mutable std::mutex mu_;
  std::vector<bool> table_;
  std::vector<std::uint32_t> reads_;
};

TEST_F(WineGateway, GuestSynIsRedirectedAndTheListenerReplyComesBackFromTheRequestedDestination) {
  tools_.Answer("powershell.exe", forwardingQuery(), {{"Enabled\r\n"}});
  make();
  ASSERT_TRUE(start(kWineIfIdx).ok());
  const auto [tcpPort, dnsPort] = gateway_->ListenPortsForTest();
  ASSERT_NE(standin_, nullptr);
  EXPECT_EQ(standin_->calls("WinDivertOpen"), 3);
  EXPECT_EQ(standin_->lastFilter(), dropFilter(kWinePrefix, kWineGwIP, true));
  EXPECT_TRUE(logged("虚拟机网关已启动：127.0.0.1:" + std::to_string(tcpPort) + "（TCP）/" + std::to_string(dnsPort) +
                     "（DNS），网卡索引 9 @读取中…，NETWORK 过滤：" +
                     networkFilter(kWinePrefix, kWineGwIP, tcpPort, dnsPort)));

  // The guest's SYN, going out on interface 7, as the driver would catch it.
  const testing::TCPSpec synSpec{.src = kWineGuest, .dst = kWineRequested, .srcPort = 40000, .dstPort = 80};
  ASSERT_TRUE(standin_->inject(kLayerNetwork, false, 7, testing::tcpPacket(synSpec)));
  ASSERT_TRUE(eventually([&] { return standin_->sentCount() == 1; }, kWineWait));
  const std::optional<SentPacket> redirected = standin_->takeSent();
  ASSERT_TRUE(redirected.has_value());
  testing::TCPSpec toListener = synSpec;
  toListener.dst = kWineGwIP;
  toListener.dstPort = static_cast<std::uint16_t>(tcpPort);
  EXPECT_EQ(redirected->bytes, testing::tcpPacket(toListener)) << "addressed to the listener, checksums by the DLL";
  EXPECT_EQ(redirected->address.ifIdx, kWineIfIdx) << "sent in on the gateway's adapter";
  EXPECT_EQ(redirected->address.flags & kAddrFlagInbound, kAddrFlagInbound);

  // The listener's SYN-ACK to the guest leaves from the destination the guest asked for.
  const testing::TCPSpec replySpec{.src = kWineGwIP, .dst = kWineGuest, .srcPort = static_cast<std::uint16_t>(tcpPort),
                                   .dstPort = 40000, .flags = kTCPFlagSYN | kTCPFlagACK};
  ASSERT_TRUE(standin_->inject(kLayerNetwork, false, kWineIfIdx, testing::tcpPacket(replySpec)));
  ASSERT_TRUE(eventually([&] { return standin_->sentCount() == 1; }, kWineWait));
  const std::optional<SentPacket> reply = standin_->takeSent();
  ASSERT_TRUE(reply.has_value());
  testing::TCPSpec fromRequested = replySpec;
  fromRequested.src = kWineRequested;
  fromRequested.srcPort = 80;
  EXPECT_EQ(reply->bytes, testing::tcpPacket(fromRequested));
  EXPECT_EQ(reply->address.ifIdx, kWineIfIdx);
  EXPECT_EQ(reply->address.flags & (kAddrFlagInbound | kAddrFlagLoopback), 0);

  EXPECT_EQ(gateway_->diag.tcpRedirect.load(), 1);
  EXPECT_EQ(gateway_->diag.redirOK.load(), 1);
  EXPECT_EQ(gateway_->diag.tcpReply.load(), 1);
  EXPECT_EQ(gateway_->diag.replyOK.load(), 1);
  EXPECT_GE(standin_->calls("WinDivertHelperCalcChecksums"), 2);
  ASSERT_TRUE(eventually([&] { return gateway_->fwdSnapshot().state == "Enabled"; }, kWineWait));
}

TEST_F(WineGateway, FirewallRulesAreWrittenByNetshFromTheParsedOctets) {
  make();
  ASSERT_TRUE(start(0).ok());
  const auto [tcpPort, dnsPort] = gateway_->ListenPortsForTest();
  EXPECT_EQ(toolsAndArguments(tools_.Calls()), toolsAndArguments(firewallCalls(tcpPort, dnsPort)))
      << "no forwarding check without an adapter";
  EXPECT_TRUE(logged("防火墙规则已写入：TALVEX-VMGW-TCP（TCP " + std::to_string(tcpPort) +
                     "，127.0.0.1 ← 127.0.0.0/24）"));
  EXPECT_TRUE(logged("防火墙规则已写入：TALVEX-VMGW-UDP（UDP " + std::to_string(dnsPort) +
                     "，127.0.0.1 ← 127.0.0.0/24）"));
  const FwdSnapshot fwd = gateway_->fwdSnapshot();
  EXPECT_FALSE(fwd.ok);
  EXPECT_EQ(fwd.state, "未识别网关网卡");
}

TEST_F(WineGateway, AFailingFirewallRuleIsLoggedAndTheGatewayRuns) {
  tools_.Answer("netsh.exe", std::nullopt,
                {{.output = "The requested operation requires elevation.\r\n", .exitCode = 1}});
  make();
  ASSERT_TRUE(start(0).ok());
  EXPECT_TRUE(gateway_->Running());
  EXPECT_EQ(tools_.Calls().size(), 4u) << "the second rule is tried after the first failed";
  EXPECT_TRUE(logged("防火墙入站规则添加失败（虚拟机可能无法上网）: TALVEX-VMGW-UDP: 退出码 1 "
                     "The requested operation requires elevation."));
}

struct WineForwardingCase {
  const char* name;
  std::vector<FakeStep> query;  // PowerShell's Get-NetIPInterface, in turn
  std::vector<FakeStep> set;    // PowerShell's Set-NetIPInterface
  std::vector<FakeStep> netsh;  // netsh's forwarding=enable
  std::vector<bool> table;      // GetIpInterfaceEntry, in turn; none: it fails
  const char* wantState;
  const char* wantLine;
  std::vector<std::vector<std::string>> wantCalls;  // after the firewall's
  std::size_t wantTableReads;

  friend void PrintTo(const WineForwardingCase& c, std::ostream* out) { *out << c.name; }
};

const FakeStep kNoGetNetIPInterface{
    .output = "Get-NetIPInterface : The term 'Get-NetIPInterface' is not recognized as the name of a cmdlet.\r\n",
    .exitCode = 1};
const FakeStep kNoSetNetIPInterface{
    .output = "Set-NetIPInterface : The term 'Set-NetIPInterface' is not recognized as the name of a cmdlet.\r\n",
    .exitCode = 1};

std::vector<WineForwardingCase> wineForwardingCases() {
  return {
      {"AlreadyEnabled", {{"Enabled\r\n"}}, {}, {}, {}, "Enabled",
       "虚拟机网关：网卡 IPv4 转发已开启（InterfaceIndex=9），无需变更", {forwardingQuery()}, 0},
      {"DisabledIsSwitchedOnAndReadBack", {{"Disabled\r\n"}, {"Enabled\r\n"}}, {{}}, {}, {}, "Enabled",
       "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=9，回读=Enabled）",
       {forwardingQuery(), forwardingSet(), forwardingQuery()}, 0},
      {"BothSetsFailing", {{"Disabled\r\n"}}, {{.output = "Access denied\r\n", .exitCode = 1}},
       {{.output = "The requested operation requires elevation.\r\n", .exitCode = 1}}, {}, "Disabled",
       "虚拟机网关：开启网卡 IPv4 转发失败（InterfaceIndex=9）：PowerShell=退出码 1 Access denied；netsh=退出码 1 "
       "The requested operation requires elevation.；VM 可能表现为有 IP、DNS 通但 TCP 不通",
       {forwardingQuery(), forwardingSet(), forwardingNetsh()}, 0},
      // Windows 7: PowerShell has neither cmdlet; the interface table reads, netsh sets.
      {"Windows7", {kNoGetNetIPInterface}, {kNoSetNetIPInterface}, {{"Ok.\r\n"}}, {false, true}, "Enabled",
       "虚拟机网关：已将网卡 IPv4 转发设为 Enabled（InterfaceIndex=9，回读=Enabled）",
       {forwardingQuery(), forwardingSet(), forwardingNetsh(), forwardingQuery()}, 2},
  };
}

class WineGatewayForwarding : public WineGateway, public ::testing::WithParamInterface<WineForwardingCase> {};

TEST_P(WineGatewayForwarding, CheckRunsTheToolsAndSettlesTheState) {
  const WineForwardingCase& c = GetParam();
  tools_.Answer("powershell.exe", forwardingQuery(), c.query);
  if (!c.set.empty()) tools_.Answer("powershell.exe", forwardingSet(), c.set);
  if (!c.netsh.empty()) tools_.Answer("netsh.exe", forwardingNetsh(), c.netsh);
  scriptTable(c.table);
  make();
  ASSERT_TRUE(start(kWineIfIdx).ok());
  ASSERT_TRUE(eventually([&] { return gateway_->fwdSnapshot().state != "读取中…"; }, 30s));
  const FwdSnapshot fwd = gateway_->fwdSnapshot();
  EXPECT_TRUE(fwd.ok);
  EXPECT_EQ(fwd.openInfo, "ok");
  EXPECT_EQ(fwd.state, c.wantState);
  EXPECT_TRUE(logged(c.wantLine)) << ::testing::PrintToString(lines());

  // The forwarding check runs beside the firewall's runs; its own come in its order.
  std::vector<std::vector<std::string>> forwarding;
  const auto [tcpPort, dnsPort] = gateway_->ListenPortsForTest();
  std::vector<std::pair<std::string, std::vector<std::string>>> firewall;
  for (const FakeCall& call : tools_.Calls()) {
    if (call.tool == "netsh.exe" && call.arguments.at(0) == "advfirewall") {
      firewall.emplace_back(call.tool, call.arguments);
    } else {
      forwarding.push_back(call.arguments);
    }
  }
  EXPECT_EQ(firewall, toolsAndArguments(firewallCalls(tcpPort, dnsPort)));
  EXPECT_EQ(forwarding, c.wantCalls);
  EXPECT_EQ(tableReads().size(), c.wantTableReads);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, WineGatewayForwarding, ::testing::ValuesIn(wineForwardingCases()),
                         [](const ::testing::TestParamInfo<WineForwardingCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WineGateway, RefusedForwardLayerOpenRunsDegraded) {
  std::future<void> released;
  make([&released](const WinDivertStandin& standin) {
    standin.holdOpens(true);
    released = std::async(std::launch::async, [&standin] {
      // The network handle's open is done and waits; the next open is the forward layer's.
      (void)eventually([&] { return standin.heldOpens() == 1; }, kWineWait);
      standin.scriptOpen(0, ERROR_ACCESS_DENIED);
      standin.holdOpens(false);
    });
  });
  ASSERT_TRUE(start(kWineIfIdx).ok());
  released.get();
  EXPECT_TRUE(gateway_->Running());
  EXPECT_EQ(standin_->calls("WinDivertOpen"), 3);

  const std::string forward = forwardFilter(kWinePrefix, kWineGwIP);
  const std::string refused =
      "WinDivertOpen 失败（filter=\"" + forward + "\"）: " + platform::SystemErrorText(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(logged("虚拟机网关：WinDivert(FORWARD) 打开失败（" + refused + "，filter=\"" + forward +
                     "\"）；已降级为仅 NETWORK 层，FWD 计数将恒为 0"))
      << ::testing::PrintToString(lines());
  const std::string drop = dropFilter(kWinePrefix, kWineGwIP, false);
  EXPECT_EQ(standin_->lastFilter(), drop);
  EXPECT_TRUE(logged("虚拟机网关：防泄漏丢弃句柄已打开（全部协议=true，filter=\"" + drop + "\"）"));
  const FwdSnapshot fwd = gateway_->fwdSnapshot();
  EXPECT_FALSE(fwd.ok);
  EXPECT_EQ(fwd.openInfo, "打开失败：" + refused);
  EXPECT_EQ(fwd.state, "") << "with an adapter but no forward handle there is no forwarding check";

  // The network layer still serves: a guest SYN is redirected.
  ASSERT_TRUE(standin_->inject(kLayerNetwork, false, 7,
                               testing::tcpPacket({.src = kWineGuest, .dst = kWineRequested, .srcPort = 40001,
                                                   .dstPort = 443})));
  ASSERT_TRUE(eventually([&] { return standin_->sentCount() == 1; }, kWineWait));
  gateway_->Stop();
  EXPECT_EQ(standin_->calls("WinDivertClose"), 2) << "network and drop";
  EXPECT_EQ(tools_.Calls().size(), 4u) << "the firewall's runs alone";
}

TEST_F(WineGateway, StopEndsBlockedReceivesWithin2s) {
  tools_.Answer("powershell.exe", forwardingQuery(), {{"Enabled\r\n"}});
  make();
  ASSERT_TRUE(start(kWineIfIdx).ok());
  ASSERT_TRUE(eventually([&] { return gateway_->fwdSnapshot().state == "Enabled"; }, kWineWait));
  // Network, forward and drop loops, each blocked in WinDivertRecv.
  ASSERT_TRUE(eventually([&] { return standin_->calls("WinDivertRecv") == 3; }, kWineWait));
  const auto before = std::chrono::steady_clock::now();
  gateway_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(gateway_->Running());
  EXPECT_EQ(standin_->calls("WinDivertClose"), 3);
  EXPECT_FALSE(logged("虚拟机网关：后台协程 2 秒内未全部退出（句柄已关闭，忽略即可）"));
  EXPECT_EQ(lines().back(), "虚拟机网关已停止");
  EXPECT_EQ(gateway_->ListenPortsForTest(), std::make_pair(0, 0));
}

TEST_F(WineGateway, RefusedNetworkOpenFailsTheStartWithTheListenersClosed) {
  // The ports the start will take: the first free of each list.
  int tcpPort = kTCPListenFirstPort;
  while (tcpPort <= kTCPListenLastPort && !wineTCPFree(tcpPort)) ++tcpPort;
  const auto dnsPortAt = std::find_if(kDNSListenPorts.begin(), kDNSListenPorts.end(), wineUDPFree);
  if (tcpPort > kTCPListenLastPort || dnsPortAt == kDNSListenPorts.end()) {
    GTEST_SKIP() << "every listener port of 127.0.0.1 is taken by another program";
  }
  const int dnsPort = *dnsPortAt;
  make([](const WinDivertStandin& standin) { standin.scriptOpen(0, ERROR_ACCESS_DENIED); });
  const contracts::Status started = start(kWineIfIdx);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "WinDivertOpen 失败（filter=\"" +
                                           networkFilter(kWinePrefix, kWineGwIP, tcpPort, dnsPort) +
                                           "\"）: " + platform::SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(gateway_->Running());
  EXPECT_EQ(gateway_->ListenPortsForTest(), std::make_pair(0, 0));
  EXPECT_TRUE(wineTCPFree(tcpPort)) << "the TCP listener is closed";
  EXPECT_TRUE(wineUDPFree(dnsPort)) << "the DNS socket is closed";
  EXPECT_EQ(standin_->calls("WinDivertOpen"), 1) << "nothing opened after the network handle";
  EXPECT_TRUE(tools_.Calls().empty()) << "no host change for a gateway that did not start";
}

}  // namespace
}  // namespace talvex::vmgw
