// The gateway's life cycle over the in-memory diverter and a scripted host, on 127.0.0.1 with the
// subnet "127.0.0": what Start opens and in which order, its failures and what they leave behind,
// the forward state, the tasks Stop waits for and the gateway's lifetime.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway_log.hpp"
#include "refusing_diverter.hpp"
#include "scripted_host.hpp"
#include "support/memory_diverter.hpp"
#include "vmgw/filters.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using ::testing::HasSubstr;
using testing::RefusingDiverter;
using testing::ScriptedHost;

// Every fixture start passes these texts, so the listeners bind on loopback and the guests are
// 127.0.0.x; the parsed octets below rebuild the filters the gateway is expected to open.
constexpr char kLoopGw[] = "127.0.0.1";
constexpr char kLoopSubnet[] = "127.0.0";
constexpr IPv4 kLoopGwIP{127, 0, 0, 1};

// Sets only ID, host and port; the route test builds its rejected routes from an empty host or a
// zero port.
dataplane::NodeConfig lifeNode(std::string host, int port) {
  dataplane::NodeConfig n;
  n.ID = "n";
  n.Host = std::move(host);
  n.Port = port;
  return n;
}

// Ports of 127.0.0.1 held for the length of a test.
class HeldPorts {
 public:
  bool holdTCP(int port) {
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
    asio::error_code ec;
    acceptor->open(asio::ip::tcp::v4(), ec);
    if (!ec) acceptor->bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    if (!ec) acceptor->listen(8, ec);
    // A failed acceptor is dropped here, which releases anything it had opened.
    if (ec) return false;
    tcp_.push_back(std::move(acceptor));
    return true;
  }
  // Same for UDP without the listen step; a bound socket is enough to take the port.
  bool holdUDP(int port) {
    auto socket = std::make_unique<asio::ip::udp::socket>(io_);
    asio::error_code ec;
    socket->open(asio::ip::udp::v4(), ec);
    if (!ec) socket->bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    if (ec) return false;
    udp_.push_back(std::move(socket));
    return true;
  }

 private:
  // The context only backs the sockets and is never run, since nothing here waits asynchronously.
  asio::io_context io_;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> tcp_;
  std::vector<std::unique_ptr<asio::ip::udp::socket>> udp_;
};

// Probes a port by holding it in a temporary HeldPorts that releases it at the end of the
// expression. True means nothing holds the port right now, which is how the tests check whether a
// gateway listener is still open.
bool tcpFree(int port) { return HeldPorts().holdTCP(port); }
bool udpFree(int port) { return HeldPorts().holdUDP(port); }

// One gateway over the in-memory diverter (behind a refusing one) and a scripted host; lines kept.
class GatewayLife : public ::testing::Test, public testing::GatewayLog {
 protected:
  // Every make hands the gateway a factory returning one RefusingDiverter over memory_, so each
  // handle the gateway opens is recorded there. The default refuse function refuses nothing; a
  // test can pass one that refuses by filter and layer, and a hook the gateway runs during Start.
  std::shared_ptr<Gateway> make(RefusingDiverter::Refuse refuse = [](const std::string&, int) { return false; },
                                StartHook hook = {}) {
    diverter_ = std::make_shared<RefusingDiverter>(memory_, std::move(refuse));
    GatewayOptions options;
    // The pointer is captured by value, so each call of the factory returns the same diverter.
    options.diverters = [d = diverter_]() -> contracts::Result<std::shared_ptr<Diverter>> { return std::shared_ptr<Diverter>(d); };
    options.host = host_.setup();
    options.startHook = std::move(hook);
    return Gateway::New(std::move(options));
  }
  contracts::Status start(Gateway& gateway, std::uint32_t ifIdx = 0, std::string gw = kLoopGw,
                          std::string subnet = kLoopSubnet) {
    return gateway.Start(gw, subnet, {Route{"127.0.0.10", lifeNode("127.0.0.2", 1080)}}, ifIdx, logger(), false);
  }

  // Shared by every gateway a test makes, so Opens() and handle ids accumulate across several make
  // calls; the port tests read its size before a second start for that reason.
  std::shared_ptr<test::MemoryDiverter> memory_ = std::make_shared<test::MemoryDiverter>();
  std::shared_ptr<RefusingDiverter> diverter_;
  ScriptedHost host_;
};

// The chosen ports are read back rather than fixed: the TCP listener takes the first free port
// from 7780 to 7789, and the DNS listener one of 53, 5353, 5354 or 5355, as the port tests below
// show.
TEST_F(GatewayLife, StartOpensTheListenersAndTheThreeHandlesAndStopClosesThem) {
  const auto gateway = make();
  ASSERT_TRUE(start(*gateway).ok());
  EXPECT_TRUE(gateway->Running());
  const auto [tcpPort, dnsPort] = gateway->ListenPortsForTest();
  ASSERT_GE(tcpPort, 7780);
  ASSERT_LE(tcpPort, 7789);
  EXPECT_THAT((std::vector<int>{53, 5353, 5354, 5355}), ::testing::Contains(dnsPort));
  EXPECT_FALSE(tcpFree(tcpPort)) << "the TCP listener listens";

  // Handles open in a fixed order: the network layer, then forward, then drop, the last two on the
  // forward layer. memory_ numbers them from 1 in that order, which the close check relies on.
  const std::vector<test::OpenCall> opens = memory_->Opens();
  ASSERT_EQ(opens.size(), 3u);
  const SubnetPrefix prefix{127, 0, 0};
  EXPECT_EQ(opens[0].filter, networkFilter(prefix, kLoopGwIP, tcpPort, dnsPort));
  EXPECT_EQ(opens[0].layer, kLayerNetwork);
  EXPECT_EQ(opens[1].filter, forwardFilter(prefix, kLoopGwIP));
  EXPECT_EQ(opens[1].layer, kLayerNetworkForward);
  EXPECT_EQ(opens[2].filter, dropFilter(prefix, kLoopGwIP, true));
  EXPECT_EQ(opens[2].layer, kLayerNetworkForward);

  // With interface index 0 no adapter is known, so the forward flag stays false although its
  // handle opened, and the state holds the no-adapter text that the start line also carries.
  const FwdSnapshot fwd = gateway->fwdSnapshot();
  EXPECT_FALSE(fwd.ok);
  EXPECT_EQ(fwd.openInfo, "ok");
  EXPECT_EQ(fwd.state, "未识别网关网卡");
  const std::string started = "虚拟机网关已启动：127.0.0.1:" + std::to_string(tcpPort) + "（TCP）/" +
                              std::to_string(dnsPort) + "（DNS），网卡索引 0 @未识别网关网卡，NETWORK 过滤：" +
                              opens[0].filter;
  EXPECT_TRUE(logged("虚拟机网关：FORWARD 句柄已打开（filter=" + opens[1].filter + "）"));
  EXPECT_TRUE(logged("虚拟机网关：防泄漏丢弃句柄已打开（全部协议=false，filter=\"" + opens[2].filter + "\"）"));
  EXPECT_TRUE(logged(started));
  // The firewall's four runs, from the parsed octets; no forwarding check without an adapter.
  const std::vector<testing::ToolCall> calls = host_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_THAT(calls[1].arguments, ::testing::Contains("localip=127.0.0.1"));
  EXPECT_THAT(calls[1].arguments, ::testing::Contains("remoteip=127.0.0.0/24"));
  EXPECT_THAT(calls[1].arguments, ::testing::Contains("localport=" + std::to_string(tcpPort)));
  EXPECT_THAT(calls[3].arguments, ::testing::Contains("localport=" + std::to_string(dnsPort)));
  // No forwarding read happens without an adapter, i.e. with index 0.
  EXPECT_TRUE(host_.forwardingReads().empty());

  gateway->Stop();
  EXPECT_FALSE(gateway->Running());
  // Handle ids start at 1, hence i + 1.
  for (std::size_t i = 0; i < opens.size(); ++i) EXPECT_TRUE(memory_->Closed(i + 1)) << "handle " << i + 1;
  EXPECT_TRUE(tcpFree(tcpPort)) << "the TCP listener is closed";
  EXPECT_TRUE(udpFree(dnsPort)) << "the DNS socket is closed";
  // The stopped line is the last; neither the two-second timeout line nor any loop-exit line may
  // appear, since every loop must end quietly on the stop.
  EXPECT_EQ(lines().back(), "虚拟机网关已停止");
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
  EXPECT_EQ(countLines("循环退出"), 0) << "a loop ended by the stop logged";
}

// One pair of Start texts and the exact error message expected, or null when the pair must start.
struct BadInputCase {
  const char* name;
  const char* gw;
  const char* subnet;
  const char* wantError;  // null: starts
};

// Parameterised over the fixture, so each case gets its own memory_, host and log.
class GatewayLifeInput : public GatewayLife, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(GatewayLifeInput, StartChecksItsTexts) {
  const BadInputCase& c = GetParam();
  const auto gateway = make();
  const contracts::Status started = start(*gateway, 0, c.gw, c.subnet);
  // A valid case stops the gateway again so its ports are free for the next case.
  if (c.wantError == nullptr) {
    ASSERT_TRUE(started.ok()) << started.error().message();
    gateway->Stop();
    return;
  }
  // A refused text fails before anything opens: no handle, no firewall call and not running.
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), c.wantError);
  EXPECT_FALSE(gateway->Running());
  EXPECT_TRUE(memory_->Opens().empty());
  EXPECT_TRUE(host_.calls().empty());
}

// Blanks around the gateway, an IPv4-mapped IPv6 gateway and a trailing dot on the subnet are
// accepted; a three-octet or IPv6 gateway, a two-octet subnet and an octet above 255 are refused
// with messages quoting the input. Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Texts, GatewayLifeInput,
    ::testing::Values(BadInputCase{"BlanksAroundTheAddress", "  127.0.0.1\t", "127.0.0", nullptr},
                      BadInputCase{"MappedAddress", "::ffff:127.0.0.1", "127.0.0.", nullptr},
                      BadInputCase{"ThreeOctetGateway", "127.0.0", "127.0.0", "网关 IP 无效: \"127.0.0\""},
                      BadInputCase{"IPv6Gateway", "::1", "127.0.0", "网关 IP 无效: \"::1\""},
                      BadInputCase{"TwoOctetSubnet", "127.0.0.1", "127.0", "虚拟机网段无效: \"127.0\""},
                      BadInputCase{"OctetOutOfRange", "127.0.0.1", "127.0.256", "虚拟机网段无效: \"127.0.256\""}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// Stop on a gateway never started writes no line. A second Start while running returns ok yet
// changes nothing: ports, handle count, log, remote DNS off and the first start's routes all stay,
// despite other addresses, empty routes and true.
TEST_F(GatewayLife, ASecondStartChangesNothingAndStopOnAStoppedGatewayDoesNothing) {
  const auto gateway = make();
  gateway->Stop();
  EXPECT_TRUE(lines().empty());
  ASSERT_TRUE(start(*gateway).ok());
  const auto ports = gateway->ListenPortsForTest();
  const std::size_t linesBefore = lines().size();
  EXPECT_TRUE(gateway->Start("127.0.0.9", "127.0.9", {}, 3, logger(), true).ok());
  EXPECT_EQ(gateway->ListenPortsForTest(), ports);
  EXPECT_EQ(memory_->Opens().size(), 3u);
  EXPECT_EQ(lines().size(), linesBefore);
  EXPECT_FALSE(gateway->RemoteDNSOn());
  EXPECT_TRUE(gateway->routeFor("127.0.0.10").has_value()) << "the first start's routes stay";
  gateway->Stop();
  const std::size_t afterStop = lines().size();
  // A second Stop writes nothing either.
  gateway->Stop();
  EXPECT_EQ(lines().size(), afterStop);
}

// 7780 stays held for the whole test, so the first gateway moves to 7781. Once 7781 to 7789 are
// held too, the start fails with a message naming 7789, the last port tried, and keeps the bind
// error as its cause.
TEST_F(GatewayLife, TakenTCPPortsMoveTheListenerOnAndAllTakenFailTheStart) {
  HeldPorts held;
  if (!held.holdTCP(7780)) GTEST_SKIP() << "127.0.0.1:7780 is taken by another program";
  {
    const auto gateway = make();
    ASSERT_TRUE(start(*gateway).ok());
    EXPECT_EQ(gateway->ListenPortsForTest().first, 7781);
    gateway->Stop();
  }
  for (int port = 7781; port <= 7789; ++port) {
    if (!held.holdTCP(port)) GTEST_SKIP() << "127.0.0.1:" << port << " is taken by another program";
  }
  // Read before the second start because memory_ also counts the first gateway's handles; the
  // failed start must add none, as the TCP listener comes before any handle.
  const std::size_t opened = memory_->Opens().size();
  const auto gateway = make();
  const contracts::Status started = start(*gateway);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().message(),
              ::testing::StartsWith("监听网关 TCP 端口失败: listen tcp4 127.0.0.1:7789: bind: "));
  ASSERT_NE(started.error().cause(), nullptr);
  EXPECT_THAT(started.error().cause()->message(), ::testing::StartsWith("listen tcp4 127.0.0.1:7789: bind: "));
  EXPECT_EQ(memory_->Opens().size(), opened) << "no handle is opened";
  EXPECT_FALSE(gateway->Running());
}

TEST_F(GatewayLife, TakenDNSPortsMoveTheListenerOnAndAllTakenCloseTheTCPListener) {
  HeldPorts held;
  (void)held.holdUDP(53);  // may need rights the test lacks; then the gateway lacks them too
  for (const int port : {5353, 5354}) {
    if (!held.holdUDP(port)) GTEST_SKIP() << "127.0.0.1:" << port << "/udp is taken by another program";
  }
  {
    const auto gateway = make();
    ASSERT_TRUE(start(*gateway).ok());
    const auto [tcpPort, dnsPort] = gateway->ListenPortsForTest();
    EXPECT_EQ(dnsPort, 5355);
    // The network filter carries the chosen DNS port as udp.SrcPort.
    EXPECT_THAT(memory_->Opens().at(0).filter, HasSubstr("udp.SrcPort == 5355"));
    gateway->Stop();
  }
  if (!held.holdUDP(5355)) GTEST_SKIP() << "127.0.0.1:5355/udp is taken by another program";
  const auto gateway = make();
  const contracts::Status started = start(*gateway);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().message(),
              ::testing::StartsWith("监听网关 DNS 端口失败: listen udp4 127.0.0.1:5355: bind: "));
  // With every DNS port taken the start fails, and the TCP listener it had already opened is
  // closed again, freeing 7780 and resetting the reported ports to (0, 0).
  EXPECT_TRUE(tcpFree(7780)) << "the TCP listener was closed";
  EXPECT_EQ(gateway->ListenPortsForTest(), std::make_pair(0, 0));
}

// A factory error is returned unchanged and both listeners are freed; this start also passes an
// empty logger.
TEST_F(GatewayLife, AFailingDiverterOrNetworkHandleFailsTheStartWithBothListenersClosed) {
  {
    GatewayOptions options;
    options.diverters = []() -> contracts::Result<std::shared_ptr<Diverter>> {
      return contracts::Error("释放 WinDivert 文件失败");
    };
    options.host = host_.setup();
    const auto gateway = Gateway::New(std::move(options));
    const contracts::Status started = gateway->Start(kLoopGw, kLoopSubnet, {}, 0, {}, false);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), "释放 WinDivert 文件失败");
    EXPECT_TRUE(tcpFree(7780));
    EXPECT_TRUE(udpFree(5353));
  }
  // The refuse function gets the filter text and layer and returns true to refuse; here only the
  // network handle is refused, which fails the start with the open error quoting its filter,
  // leaves no handle open and makes no firewall call.
  const auto gateway = make([](const std::string&, int layer) { return layer == kLayerNetwork; });
  const contracts::Status started = start(*gateway);
  ASSERT_FALSE(started.ok());
  EXPECT_THAT(started.error().message(), ::testing::StartsWith("WinDivertOpen 失败（filter=\"((tcp or udp)"));
  EXPECT_TRUE(memory_->Opens().empty()) << "no handle is open";
  EXPECT_TRUE(tcpFree(7780));
  EXPECT_TRUE(udpFree(5353));
  EXPECT_FALSE(gateway->Running());
  EXPECT_TRUE(host_.calls().empty()) << "no firewall change for a gateway that did not start";
}

// Refusing the forward handle leaves the gateway running on the network and drop handles only. The
// drop filter is then the one built with a last argument of false, and its log line reports all
// protocols as true.
TEST_F(GatewayLife, WithoutTheForwardHandleTheGatewayRunsDegradedAndDropsEveryProtocol) {
  const auto gateway = make(&RefusingDiverter::forwardHandle);
  ASSERT_TRUE(start(*gateway, 7).ok());
  const std::vector<test::OpenCall> opens = memory_->Opens();
  ASSERT_EQ(opens.size(), 2u) << "network and drop";
  const std::string drop = dropFilter(SubnetPrefix{127, 0, 0}, kLoopGwIP, false);
  EXPECT_EQ(opens[1].filter, drop);
  EXPECT_THAT(drop, ::testing::StartsWith("ip and ip.SrcAddr >= "));
  EXPECT_EQ(countLines("虚拟机网关：WinDivert(FORWARD) 打开失败（"), 1);
  EXPECT_EQ(countLines("）；已降级为仅 NETWORK 层，FWD 计数将恒为 0"), 1);
  EXPECT_TRUE(logged("虚拟机网关：防泄漏丢弃句柄已打开（全部协议=true，filter=\"" + drop + "\"）"));
  const FwdSnapshot fwd = gateway->fwdSnapshot();
  EXPECT_FALSE(fwd.ok);
  EXPECT_THAT(fwd.openInfo, ::testing::StartsWith("打开失败：WinDivertOpen 失败（filter=\"ip and (tcp or udp)"));
  // Although interface 7 is given, the state stays empty and no forwarding read happens without a
  // forward handle.
  EXPECT_EQ(fwd.state, "") << "with an adapter but no forward handle the state stays";
  EXPECT_TRUE(host_.forwardingReads().empty());
  gateway->Stop();
}

// A refused drop handle leaves two handles and two warning texts, and the gateway still runs.
TEST_F(GatewayLife, ARefusedDropHandleIsOnlyLogged) {
  const auto gateway = make(&RefusingDiverter::dropHandle);
  ASSERT_TRUE(start(*gateway).ok());
  EXPECT_EQ(memory_->Opens().size(), 2u);
  EXPECT_EQ(countLines("虚拟机网关：防泄漏丢弃句柄打开失败（"), 1);
  EXPECT_EQ(countLines("）；开转发后非 TCP/UDP 出网包可能按真实 IP 泄漏"), 1);
  EXPECT_TRUE(gateway->Running());
  gateway->Stop();
}

// The host answers each tool call through this function: non-powershell calls succeed at once,
// while the powershell call blocks until release. Start must therefore return while the check
// still waits, with the reading placeholder as state and in the start line; after release the
// state becomes the tool output without its CRLF, and a line says no change is needed.
TEST_F(GatewayLife, WithAnAdapterTheForwardingCheckRunsOnItsOwnAndSetsTheState) {
  std::atomic<bool> release{false};
  host_.answerWith([&](const testing::ToolCall& call) {
    if (call.tool != "powershell.exe") return testing::ranOK();
    // Start goes on while the check waits on its tool.
    while (!release.load()) std::this_thread::sleep_for(1ms);
    return testing::ranOK("Enabled\r\n");
  });
  const auto gateway = make();
  ASSERT_TRUE(start(*gateway, 7).ok());
  FwdSnapshot fwd = gateway->fwdSnapshot();
  EXPECT_TRUE(fwd.ok);
  EXPECT_EQ(fwd.state, "读取中…");
  EXPECT_EQ(countLines("网卡索引 7 @读取中…"), 1);
  release = true;
  EXPECT_TRUE(eventually([&] { return gateway->fwdSnapshot().state == "Enabled"; }));
  fwd = gateway->fwdSnapshot();
  EXPECT_TRUE(fwd.ok);
  EXPECT_EQ(fwd.openInfo, "ok");
  EXPECT_TRUE(eventually([&] { return logged("虚拟机网关：网卡 IPv4 转发已开启（InterfaceIndex=7），无需变更"); }));
  gateway->Stop();
}

// Every call whose third argument is add fails; the rule name, exit status and tool output are
// logged, the rules-written line never appears, and Start still succeeds.
TEST_F(GatewayLife, AFailingFirewallRuleIsLoggedAndTheStartGoesOn) {
  host_.answerWith([](const testing::ToolCall& call) {
    return call.arguments[2] == "add" ? testing::ranFailing("拒绝访问。\r\n") : testing::ranOK();
  });
  const auto gateway = make();
  ASSERT_TRUE(start(*gateway).ok());
  EXPECT_TRUE(logged("防火墙入站规则添加失败（虚拟机可能无法上网）: TALVEX-VMGW-UDP: exit status 1 拒绝访问。"));
  EXPECT_EQ(countLines("防火墙规则已写入"), 0);
  EXPECT_TRUE(gateway->Running());
  gateway->Stop();
}

// Of these five routes, the empty guest, the empty host and the zero port are the invalid ones;
// .12, which has port 0, gets no route. .10 and .13 lead to two different exits, so an unrouted
// guest has no shared one.
TEST_F(GatewayLife, RoutesAreFilteredAtStartAndReplacedByUpdateRoutes) {
  const auto gateway = make();
  const std::vector<Route> routes = {Route{"", lifeNode("127.0.0.2", 1080)}, Route{"127.0.0.11", lifeNode("", 1080)},
                                     Route{"127.0.0.12", lifeNode("127.0.0.2", 0)},
                                     Route{"127.0.0.10", lifeNode("127.0.0.2", 1080)},
                                     Route{"127.0.0.13", lifeNode("127.0.0.3", 1080)}};
  ASSERT_TRUE(gateway->Start(kLoopGw, kLoopSubnet, routes, 0, logger(), true).ok());
  EXPECT_TRUE(gateway->RemoteDNSOn());
  EXPECT_EQ(gateway->routeFor("127.0.0.10")->Node.Host, "127.0.0.2");
  EXPECT_EQ(gateway->routeFor("127.0.0.13")->Node.Host, "127.0.0.3");
  EXPECT_FALSE(gateway->routeFor("127.0.0.12")) << "two exits: no shared one for an unrouted guest";
  // UpdateRoutes replaces the whole list: with its single exit, every guest, .10 included, now
  // maps to 127.0.0.4.
  gateway->UpdateRoutes({Route{"127.0.0.12", lifeNode("127.0.0.4", 1080)}});
  EXPECT_EQ(gateway->routeFor("127.0.0.12")->Node.Host, "127.0.0.4");
  EXPECT_EQ(gateway->routeFor("127.0.0.10")->Node.Host, "127.0.0.4") << "the one exit is shared";
  // Turns off the flag Start set from its last argument.
  gateway->SetRemoteDNS(false);
  EXPECT_FALSE(gateway->RemoteDNSOn());
  gateway->Stop();
}

// The hook runs during Start once all three handles are open and gets the gateway. SpawnTask
// registers a named coroutine that Stop waits for: it polls Running every 5 ms, so it ends soon
// after Stop clears Running and before Stop returns.
TEST_F(GatewayLife, TasksOfTheHookAreWaitedForByStop) {
  std::atomic<bool> hookRan{false};
  std::atomic<bool> taskEnded{false};
  const auto gateway = make({}, [&](const std::shared_ptr<Gateway>& g) {
    hookRan = true;
    EXPECT_EQ(memory_->Opens().size(), 3u) << "the hook runs once the packet path runs";
    g->SpawnTask(
        [](std::shared_ptr<Gateway> self, std::atomic<bool>* ended) -> asio::awaitable<void> {
          asio::steady_timer tick(co_await asio::this_coro::executor);
          while (self->Running()) {
            tick.expires_after(5ms);
            co_await tick.async_wait(asio::use_awaitable);
          }
          *ended = true;
        }(g, &taskEnded),
        "vmgw.acceptLoop");
  });
  ASSERT_TRUE(start(*gateway).ok());
  EXPECT_TRUE(hookRan.load());
  gateway->Stop();
  EXPECT_TRUE(taskEnded.load()) << "Stop returned before the hook's task ended";
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
}

// This task ignores Running and holds the gateway. Stop waits two seconds for it, writes the
// timeout line, then the stopped line, and returns; the gateway object itself must live on until
// release lets the task end and drop its pointer.
TEST_F(GatewayLife, ATaskThatDoesNotEndIsLoggedAfterTwoSecondsAndKeepsTheGatewayUntilItEnds) {
  const auto release = std::make_shared<std::atomic<bool>>(false);
  auto gateway = make({}, [release](const std::shared_ptr<Gateway>& g) {
    g->SpawnTask(
        [](std::shared_ptr<Gateway> self, std::shared_ptr<std::atomic<bool>> done) -> asio::awaitable<void> {
          asio::steady_timer tick(co_await asio::this_coro::executor);
          while (!done->load()) {
            tick.expires_after(5ms);
            co_await tick.async_wait(asio::use_awaitable);
          }
          (void)self;
        }(g, release),
        "vmgw.diagLoop");
  });
  ASSERT_TRUE(start(*gateway).ok());
  const auto before = std::chrono::steady_clock::now();
  gateway->Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 4s);
  const std::vector<std::string> all = lines();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2], "虚拟机网关：后台协程 2 秒内未全部退出（句柄已关闭，忽略即可）");
  EXPECT_EQ(all.back(), "虚拟机网关已停止");

  // Watches the lifetime without extending it, so expired shows when the task's pointer was the
  // last one.
  const std::weak_ptr<Gateway> watch = gateway;
  gateway.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(watch.expired()) << "the gateway went while its task ran";
  *release = true;
  EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the gateway outlived its last task";
}

// After 20 ms the loops wait in their receives; Stop must wake them within a second, well before
// the two-second limit, with no timeout line.
TEST_F(GatewayLife, StopWithReceivesBlockedReturnsWellWithinTwoSeconds) {
  const auto gateway = make();
  ASSERT_TRUE(start(*gateway).ok());
  std::this_thread::sleep_for(20ms);  // the loops are in their receives
  const auto before = std::chrono::steady_clock::now();
  gateway->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(countLines("2 秒内未全部退出"), 0);
}

// setFwdSnapshot always replaces the flag but each text only when non-empty: the third step, with
// both texts empty, sets the flag false and keeps the earlier ok and reading texts.
TEST(FwdSnapshot, TheFlagIsAlwaysReplacedTheTextsOnlyByNonEmptyOnes) {
  const auto gateway = Gateway::New();
  struct Step {
    bool ok;
    const char* openInfo;
    const char* state;
    FwdSnapshot want;
  };
  const Step steps[] = {
      {true, "ok", "", {true, "ok", ""}},
      {true, "", "读取中…", {true, "ok", "读取中…"}},
      {false, "", "", {false, "ok", "读取中…"}},
      {true, "打开失败：x", "Enabled", {true, "打开失败：x", "Enabled"}},
  };
  for (const Step& step : steps) {
    gateway->setFwdSnapshot(step.ok, step.openInfo, step.state);
    const FwdSnapshot got = gateway->fwdSnapshot();
    EXPECT_EQ(got.ok, step.want.ok);
    EXPECT_EQ(got.openInfo, step.want.openInfo);
    EXPECT_EQ(got.state, step.want.state);
  }
}

TEST(InterfaceIndexForIP, TheFirstInterfaceHoldingTheIPv4Form) {
  const InterfaceLister list = []() -> contracts::Result<std::vector<platform::NetworkInterface>> {
    return std::vector<platform::NetworkInterface>{
        {3, "以太网", {"10.0.0.2"}},
        {9, "broken", {"not an address"}},
        {12, "VMware Network Adapter VMnet1", {"192.168.170.1", "192.168.171.1"}},
        {14, "second", {"192.168.170.1"}}};
  };
  const std::uint8_t v4[] = {192, 168, 170, 1};
  const std::uint8_t second[] = {192, 168, 171, 1};
  const std::uint8_t mapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 170, 1};
  const std::uint8_t v6[] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 170, 1};
  const std::uint8_t absent[] = {192, 168, 172, 1};
  EXPECT_EQ(InterfaceIndexForIP(v4, list), 12u);
  EXPECT_EQ(InterfaceIndexForIP(second, list), 12u);
  EXPECT_EQ(InterfaceIndexForIP(mapped, list), 12u);
  EXPECT_EQ(InterfaceIndexForIP(v6, list), 0u);
  EXPECT_EQ(InterfaceIndexForIP(absent, list), 0u);
  EXPECT_EQ(InterfaceIndexForIP(std::span<const std::uint8_t>(), list), 0u);
  const InterfaceLister failing = []() -> contracts::Result<std::vector<platform::NetworkInterface>> {
    return contracts::Error("读取网卡列表失败: x");
  };
  EXPECT_EQ(InterfaceIndexForIP(v4, failing), 0u);
}

}  // namespace
}  // namespace talvex::vmgw
