// The host-only network, the free prefix, the gateway state and the one-click host set-up over a
// fake interface list, scripted netsh and sc, temporary files and a clock moved by the sleep seam.
#include "vm/host_network.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "vm/network_host.hpp"

namespace talvex::vm {
namespace {

using namespace std::chrono_literals;
using test::Failed;
using test::Interface;
using test::Succeeded;

// Adapter name of host-only VMnet 1, which the gateway set-up edits throughout.
constexpr const char* kVMnet1 = "VMware Network Adapter VMnet1";
// Netmap marking vmnet1 host-only and vmnet8 NAT, written before every detection case.
constexpr const char* kNetmap = "vmnet1 = \"hostonly\"\nvmnet8 = \"nat\"\n";
constexpr const char* kHead = "subnet 192.168.170.0 netmask 255.255.255.0 {\n";
// Routers and DNS both at the gateway .1, as a configured state needs. kWrongDhcp has routers at
// .2, a tab indent and no DNS line.
const std::string kRightDhcp =
    std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers 192.168.170.1;\n}\n";
const std::string kWrongDhcp = std::string(kHead) + "\toption routers 192.168.170.2;\n}\n";

// The search starts at the current prefix, trimmed of a trailing dot, or at 192.168.170 when the
// prefix is empty or malformed. It steps the third octet up past each /24 another interface holds
// and notes the first holder. The set-up's own VMnet adapter is not a holder, while another
// VMnet's adapter is. Past a taken 192.168.254 the choice is 192.168.170.
TEST(ChooseGatewayPrefix, SkipsPrefixesOtherInterfacesHold) {
  const struct {
    const char* name;
    std::vector<platform::NetworkInterface> interfaces;
    const char* current;
    int vmnet;
    const char* want;
    std::vector<std::string> notes;
  } cases[] = {
      {"Free", {}, "192.168.170", 1, "192.168.170", {}},
      {"NextOneFree", {Interface("以太网", {"192.168.170.20"})}, "192.168.170", 1, "192.168.171",
       {"192.168.170.0/24 已被 以太网（192.168.170.20） 占用，跳过"}},
      {"OwnAdapterDoesNotCount", {Interface(kVMnet1, {"192.168.170.1"})}, "192.168.170", 1, "192.168.170", {}},
      {"OtherVMnetCounts", {Interface("VMware Network Adapter VMnet2", {"192.168.170.1"})}, "192.168.170", 1,
       "192.168.171", {"192.168.170.0/24 已被 VMware Network Adapter VMnet2（192.168.170.1） 占用，跳过"}},
      {"FirstInterfaceDescribes", {Interface("a", {"192.168.50.1"}), Interface("b", {"192.168.50.2"})}, "192.168.50.", 1,
       "192.168.51", {"192.168.50.0/24 已被 a（192.168.50.1） 占用，跳过"}},
      {"LinkLocalAndLoopbackIgnored", {Interface("a", {"169.254.1.1", "127.0.0.1", "10.0.0.1"})}, "", 1, "192.168.170", {}},
      {"OutOfRangeStartsAt170", {}, "192.168.300", 1, "192.168.170", {}},
      {"NotANumberStartsAt170", {}, "a.b.c", 1, "192.168.170", {}},
      {"TwoPartsStartAt170", {}, "192.168", 1, "192.168.170", {}},
      {"AllTakenFallsBack", {Interface("a", {"192.168.254.1"})}, "192.168.254", 1, "192.168.170",
       {"192.168.254.0/24 已被 a（192.168.254.1） 占用，跳过"}},
  };
  for (const auto& c : cases) {
    test::NetworkHost host;
    host.interfaces = c.interfaces;
    const GatewayPrefixChoice choice = ChooseGatewayPrefix(host.system(), c.current, c.vmnet);
    EXPECT_EQ(choice.prefix, c.want) << c.name;
    EXPECT_EQ(choice.notes, c.notes) << c.name;
  }
}

// Configured needs the adapter at the gateway .1 and routers and DNS each exactly .1. Each
// mismatch adds one note, and an empty value shows as （未设置）. A missing or unreadable file, or a
// host-only adapter with only a link-local address, gives Err instead.
TEST(DetectGatewayStateFor, NotesAndErr) {
  const struct {
    const char* name;
    std::vector<platform::NetworkInterface> interfaces;
    std::optional<std::string> dhcp;  // none: no file
    bool unreadable;
    bool configured;
    std::string adapter;
    std::string routers, dns;
    std::vector<std::string> notes;
    std::string err;
  } cases[] = {
      {"Configured", {Interface(kVMnet1, {"192.168.170.1"})}, kRightDhcp, false, true, kVMnet1, "192.168.170.1",
       "192.168.170.1", {}, ""},
      {"AdapterElsewhereInTheNetwork", {Interface(kVMnet1, {"192.168.170.9"})}, kRightDhcp, false, false, kVMnet1,
       "192.168.170.1", "192.168.170.1", {"网卡地址为 192.168.170.9，不是网关地址 192.168.170.1（需一键配置修正）"}, ""},
      {"RoutersWrong", {Interface(kVMnet1, {"192.168.170.1"})}, kWrongDhcp, false, false, kVMnet1, "192.168.170.2", "",
       {"DHCP 默认网关为 192.168.170.2，应为 192.168.170.1"}, ""},
      {"EmptyRoutersUnset", {Interface(kVMnet1, {"192.168.170.1"})},
       std::string(kHead) + "option routers  ;\noption domain-name-servers 192.168.170.1;\n}\n", false, false, kVMnet1, "",
       "192.168.170.1", {"DHCP 默认网关为 （未设置），应为 192.168.170.1"}, ""},
      {"NameServersWrong", {Interface(kVMnet1, {"192.168.170.1"})},
       std::string(kHead) + "option routers 192.168.170.1;\noption domain-name-servers 192.168.170.1, 8.8.8.8;\n}\n", false,
       false, kVMnet1, "192.168.170.1", "192.168.170.1, 8.8.8.8", {"DHCP DNS 为 192.168.170.1, 8.8.8.8，应为 192.168.170.1"},
       ""},
      {"NameServersUnset", {Interface(kVMnet1, {"192.168.170.1"})},
       std::string(kHead) + "option routers 192.168.170.1;\n}\n", false, false, kVMnet1, "192.168.170.1", "",
       {"DHCP DNS 为 （未设置），应为 192.168.170.1"}, ""},
      {"NoBlock", {Interface(kVMnet1, {"192.168.170.1"})}, "subnet 192.168.8.0 netmask 255.255.255.0 {}\n", false, false,
       kVMnet1, "", "", {"vmnetdhcp.conf 中未找到网段 192.168.170 的 subnet 段"}, ""},
      {"NoDhcpFile", {Interface(kVMnet1, {"192.168.170.1"})}, std::nullopt, false, false, kVMnet1, "", "", {},
       "未找到 vmnetdhcp.conf（VMware 可能未安装）"},
      {"UnreadableDhcpFile", {Interface(kVMnet1, {"192.168.170.1"})}, kRightDhcp, true, false, kVMnet1, "", "", {}, "denied"},
      {"NoNetwork", {Interface(kVMnet1, {"169.254.7.7"})}, kRightDhcp, false, false, "", "", "", {},
       "未检测到带有效 IPv4 的 VMware host-only 网卡"},
  };
  for (const auto& c : cases) {
    test::NetworkHost host;
    host.WriteNetmap(kNetmap);
    host.interfaces = c.interfaces;
    if (c.dhcp) host.WriteDhcp(*c.dhcp);
    if (c.unreadable) host.unreadable = host.dhcpPath();
    const GatewayState state = DetectGatewayStateFor(host.system(), "192.168.170.");
    EXPECT_EQ(state.Configured, c.configured) << c.name;
    EXPECT_EQ(state.AdapterName, c.adapter) << c.name;
    EXPECT_EQ(state.DHCPRouters, c.routers) << c.name;
    EXPECT_EQ(state.DHCPDNS, c.dns) << c.name;
    EXPECT_EQ(state.Notes, c.notes) << c.name;
    // An empty c.err is found in any string, so this line alone cannot catch an unwanted error.
    // The next line requires Err to be empty exactly when no error is expected.
    EXPECT_NE(state.Err.find(c.err), std::string::npos) << c.name << ": " << state.Err;
    EXPECT_EQ(state.Err.empty(), c.err.empty()) << c.name << ": " << state.Err;
    // Every case, errors included, carries the same CheckedAt.
    EXPECT_EQ(state.CheckedAt.unixNanos, 42) << c.name;
    // Network fields are checked only when an adapter was found. HostIP is the gateway .1 even
    // when the adapter sits at .9.
    if (c.adapter.empty()) continue;
    EXPECT_EQ(state.VMnetID, 1) << c.name;
    EXPECT_EQ(state.Subnet, "192.168.170") << c.name;
    EXPECT_EQ(state.HostIP, "192.168.170.1") << c.name;
  }
}

TEST(DetectGatewayStateFor, RunsNoTool) {
  test::NetworkHost host;
  host.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
  host.WriteDhcp(kRightDhcp);
  // Detection reads interfaces and files only, and an empty prefix still finds the configured
  // network.
  EXPECT_TRUE(DetectGatewayStateFor(host.system(), "").Configured);
  EXPECT_TRUE(host.runner->runs().empty());
}

// A host whose netsh changes the fake interface list as the real one would change the system's.
struct ScriptedHost : test::NetworkHost {
  ScriptedHost() {
    WriteNetmap(kNetmap);
    // Every tool run goes to answer, so an unscripted command fails with "unexpected" instead of
    // passing.
    runner->Handle([this](const test::ToolRun& run) { return answer(run); });
  }

  platform::ChildProcessResult answer(const test::ToolRun& run) {
    const std::vector<std::string>& a = run.arguments;
    // Dispatch goes by program and argument count. A netsh show returns netshList. The
    // five-argument enable fails unless enableWorks is set, and otherwise stamps enabledAt with
    // the fake clock.
    if (run.program == "netsh.exe" && a.size() >= 3 && a[1] == "show") return Succeeded(netshList);
    if (run.program == "netsh.exe" && a.size() == 5 && a[2] == "interface") {
      if (!enableWorks) return Failed("The interface is not there.");
      enabledAt = clock;
      return Succeeded();
    }
    if (run.program == "netsh.exe" && a.size() == 8 && a[1] == "ipv4") {
      if (!setWorks) return Failed();
      for (auto& interface : interfaces) {
        if (interface.friendlyName == kVMnet1) interface.ipv4 = {a[6].substr(5)};
      }
      return Succeeded();
    }
    if (run.program == "sc.exe") {
      // sc query always reports stopped, start follows startWorks, and stop or any other sc call
      // succeeds.
      if (a[0] == "query") return Succeeded("STATE : 1 STOPPED\n");
      if (a[0] == "start") return startWorks ? Succeeded() : Failed("denied");
      return Succeeded();
    }
    return Failed("unexpected");
  }

  // The adapter comes up `upAfter` after netsh enabled it.
  System systemWithEnabling(std::chrono::milliseconds upAfter, std::string address) {
    System system = this->system();
    auto list = system.listInterfaces;
    // Once the fake clock, moved only by the sleep seam, reaches enabledAt + upAfter, VMnet1 is
    // appended with address, once. With upAfter 500 ms and 300 ms polls, it appears after the
    // second sleep (600 ms).
    system.listInterfaces = [this, list, upAfter, address]() {
      if (enabledAt && clock >= *enabledAt + upAfter &&
          std::none_of(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.friendlyName == kVMnet1; })) {
        interfaces.push_back(Interface(kVMnet1, {address}));
      }
      return list();
    };
    return system;
  }

  // Arguments of each run of program, in run order.
  std::vector<std::vector<std::string>> runsOf(const std::string& program) const {
    std::vector<std::vector<std::string>> out;
    for (const test::ToolRun& run : runner->runs()) {
      if (run.program == program) out.push_back(run.arguments);
    }
    return out;
  }

  std::string netshList;
  bool enableWorks = true;
  bool setWorks = true;
  bool startWorks = true;
  std::optional<std::chrono::steady_clock::time_point> enabledAt;
};

// The static set: gateway .1 with a /24 mask, in netsh's argument order. kEnable is the enable
// command for the same adapter.
const std::vector<std::string> kSetStatic = {"interface", "ipv4", "set", "address", std::string("name=") + kVMnet1,
                                             "source=static", "addr=192.168.170.1", "mask=255.255.255.0"};
const std::vector<std::string> kEnable = {"interface", "set", "interface", std::string("name=") + kVMnet1,
                                          "admin=enabled"};

// Everything is right already: no tool run, no replace and no .talvex-bak backup.
TEST(ConfigureGateway, NothingToDoWritesAndRestartsNothing) {
  ScriptedHost host;
  host.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
  host.WriteDhcp(kRightDhcp);
  const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
  EXPECT_TRUE(result.status.ok()) << result.status.error().message();
  EXPECT_TRUE(result.state.Configured);
  EXPECT_TRUE(result.state.Notes.empty());
  EXPECT_TRUE(host.runner->runs().empty());
  EXPECT_TRUE(host.replaced.empty());
  EXPECT_FALSE(talvex::test::Exists(host.dhcpPath() + ".talvex-bak"));
}

// Adapter at .77 and wrong routers. Expect one netsh set, a restart of VMnetDHCP only, and a DHCP
// rewrite. The rewrite edits the routers line in place, keeping its tab, and adds a four-space DNS
// line right after the subnet header.
TEST(ConfigureGateway, StaticAddressDhcpWriteBackupOnceAndRestart) {
  ScriptedHost host;
  host.interfaces = {Interface(kVMnet1, {"192.168.170.77"})};
  host.WriteDhcp(kWrongDhcp);
  const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
  ASSERT_TRUE(result.status.ok()) << result.status.error().message();
  EXPECT_TRUE(result.state.Configured);
  EXPECT_EQ(result.state.Notes, (std::vector<std::string>{
                                    "已把 VMware Network Adapter VMnet1 设为静态 192.168.170.1。",
                                    "已把 DHCP 默认网关与 DNS 指向 192.168.170.1。",
                                    "已重启 VMware DHCP 服务。",
                                }));
  EXPECT_EQ(host.runsOf("netsh.exe"), (std::vector<std::vector<std::string>>{kSetStatic}));
  EXPECT_EQ(host.runsOf("sc.exe"), (std::vector<std::vector<std::string>>{
                                       {"stop", "VMnetDHCP"}, {"query", "VMnetDHCP"}, {"start", "VMnetDHCP"}}));
  EXPECT_EQ(host.Dhcp(), std::string(kHead) + "    option domain-name-servers 192.168.170.1;\n"
                                              "\toption routers 192.168.170.1;\n}\n");
  // The backup holds the text from before the first rewrite.
  EXPECT_EQ(talvex::test::ReadFile(host.dhcpPath() + ".talvex-bak"), kWrongDhcp);
  EXPECT_EQ(host.replaced, (std::vector<std::string>{host.dhcpPath()}));

  // Wrong again: rewritten, the backup stays the first one.
  host.WriteDhcp(std::string(kHead) + "option routers 192.168.170.3;\noption domain-name-servers 192.168.170.1;\n}\n");
  ASSERT_TRUE(ConfigureGateway(host.system(), "192.168.170").status.ok());
  EXPECT_EQ(talvex::test::ReadFile(host.dhcpPath() + ".talvex-bak"), kWrongDhcp);

  // Right now: a third run touches nothing.
  const std::size_t runs = host.runner->runs().size();
  const GatewayConfiguration third = ConfigureGateway(host.system(), "192.168.170");
  EXPECT_TRUE(third.status.ok());
  EXPECT_EQ(host.runner->runs().size(), runs);
  // Two replaces: one each for the first and second runs, none for the third.
  EXPECT_EQ(host.replaced.size(), 2u);
}

// Only the adapter is wrong: DHCP is left as it is, yet the service still restarts with the three
// sc steps.
TEST(ConfigureGateway, OnlyTheAdapterStepStillRestartsDhcp) {
  ScriptedHost host;
  host.interfaces = {Interface(kVMnet1, {"192.168.170.5"})};
  host.WriteDhcp(kRightDhcp);
  const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
  ASSERT_TRUE(result.status.ok()) << result.status.error().message();
  EXPECT_TRUE(host.replaced.empty());
  EXPECT_EQ(host.runsOf("sc.exe").size(), 3u);
}

TEST(ConfigureGateway, EnablesADisabledAdapterAndWaitsForIt) {
  const struct {
    const char* name;
    std::chrono::milliseconds upAfter;
    std::vector<std::chrono::milliseconds> sleeps;
  } cases[] = {
      {"UpAtOnce", 0ms, {}},
      {"UpAfterTwoPolls", 500ms, {300ms, 300ms}},
      {"NeverUpGivesUpAtTenSeconds", 100000ms, std::vector<std::chrono::milliseconds>(34, 300ms)},
  };
  // Polls are 300 ms apart. An adapter up after 500 ms is seen after two sleeps. An adapter that
  // never comes up gives 34 sleeps, since 33 make 9.9 s and the 34th passes ten seconds.
  for (const auto& c : cases) {
    ScriptedHost host;
    // Disabled: not in the interface list, but netsh lists it. Detection finds no network, so the
    // free prefix is chosen.
    host.netshList = "Disabled       Disconnected   Dedicated        VMware Network Adapter VMnet1\r\n";
    host.WriteDhcp(kWrongDhcp);
    const GatewayConfiguration result = ConfigureGateway(host.systemWithEnabling(c.upAfter, "169.254.1.1"), "");
    EXPECT_EQ(host.sleeps, c.sleeps) << c.name;
    const auto netsh = host.runsOf("netsh.exe");
    // netsh runs show, enable, then set static. Even when the adapter never appears, the static
    // set is still tried.
    ASSERT_EQ(netsh.size(), 3u) << c.name;
    EXPECT_EQ(netsh[1], kEnable) << c.name;
    EXPECT_EQ(netsh[2], kSetStatic) << c.name;
    ASSERT_FALSE(result.state.Notes.empty()) << c.name;
    EXPECT_EQ(result.state.Notes.front(), "已启用网卡 VMware Network Adapter VMnet1。") << c.name;
  }
}

TEST(ConfigureGateway, LinkLocalAdapterGetsTheChosenPrefix) {
  ScriptedHost host;
  host.interfaces = {Interface(kVMnet1, {"169.254.9.9"}), Interface("以太网", {"192.168.170.30"})};
  // The conf has an empty 192.168.171 block, the prefix chosen once Ethernet holds 170. Both
  // options are added to it with four-space indents.
  host.WriteDhcp("subnet 192.168.171.0 netmask 255.255.255.0 {\n}\n");
  const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
  // The read-back asks for the caller's prefix and, finding no adapter there, takes the best network.
  EXPECT_EQ(host.runsOf("netsh.exe").back(),
            (std::vector<std::string>{"interface", "ipv4", "set", "address", std::string("name=") + kVMnet1,
                                      "source=static", "addr=192.168.171.1", "mask=255.255.255.0"}));
  ASSERT_FALSE(result.state.Notes.empty());
  EXPECT_EQ(result.state.Notes.front(), "192.168.170.0/24 已被 以太网（192.168.170.30） 占用，跳过");
  EXPECT_EQ(host.Dhcp(), "subnet 192.168.171.0 netmask 255.255.255.0 {\n    option routers 192.168.171.1;\n"
                         "    option domain-name-servers 192.168.171.1;\n}\n");
  EXPECT_TRUE(result.status.ok()) << result.status.error().message();
}

// Each failure leaves result.state equal to a fresh detection, runs no sc, and leaves the DHCP
// file as it was. In NoAdapter, netsh lists only VMnet10, which must not pass for VMnet1.
TEST(ConfigureGateway, EachFailureWithTheDetectedState) {
  const struct {
    const char* name;
    std::function<void(ScriptedHost&)> arrange;
    std::string error;
  } cases[] = {
      {"NoAdapter", [](ScriptedHost& h) { h.netshList = "Enabled Connected Dedicated VMware Network Adapter VMnet10\n"; },
       "未找到网卡「VMware Network Adapter VMnet1」：请确认已安装 VMware 并启用 host-only 网络（VMware → 编辑 → 虚拟网络编辑器）"},
      {"EnableFails",
       [](ScriptedHost& h) {
         h.netshList = "Disabled Disconnected Dedicated VMware Network Adapter VMnet1\n";
         h.enableWorks = false;
       },
       "netsh 启用 VMware Network Adapter VMnet1 失败：The interface is not there.（请在网络连接里手动启用 VMware Network "
       "Adapter VMnet1 后重试）"},
      {"SetAddressFails",
       [](ScriptedHost& h) {
         h.interfaces = {Interface(kVMnet1, {"192.168.170.9"})};
         // Failed() with no text yields "exit status 1", which the error quotes after the address
         // being set.
         h.setWorks = false;
       },
       "netsh 设置 VMware Network Adapter VMnet1 静态 IP 192.168.170.1 失败：exit status 1"},
      {"NoDhcpFile",
       [](ScriptedHost& h) {
         h.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
         std::filesystem::remove(talvex::test::PathOf(h.dhcpPath()));
       },
       "未找到 vmnetdhcp.conf（VMware 可能未安装）"},
      {"UnreadableDhcpFile",
       [](ScriptedHost& h) {
         h.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
         h.unreadable = h.dhcpPath();
       },
       "denied"},
      {"NoBlock",
       [](ScriptedHost& h) {
         h.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
         h.WriteDhcp("subnet 192.168.8.0 netmask 255.255.255.0 {\n}\n");
       },
       "vmnetdhcp.conf 中没有包含 192.168.170.1 的 subnet 段，无法写入 DHCP 网关"},
      {"WriteFails",
       [](ScriptedHost& h) {
         h.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
         // The replace fails with this text, which reaches the error unchanged while the file
         // keeps kWrongDhcp.
         h.replaceFailure = "rename x y: access denied";
       },
       "rename x y: access denied"},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    host.WriteDhcp(kWrongDhcp);
    c.arrange(host);
    // Empty when the file is missing, so the NoDhcpFile case also shows the file was not
    // recreated.
    const std::string before = talvex::test::Exists(host.dhcpPath()) ? host.Dhcp() : "";
    const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
    ASSERT_FALSE(result.status.ok()) << c.name;
    EXPECT_NE(result.status.error().message().find(c.error), std::string::npos) << c.name << ": " << result.status.error().message();
    EXPECT_EQ(result.state, DetectGatewayStateFor(host.system(), "192.168.170")) << c.name;
    EXPECT_TRUE(host.runsOf("sc.exe").empty()) << c.name << ": no restart after a failure";
    EXPECT_EQ(talvex::test::Exists(host.dhcpPath()) ? host.Dhcp() : "", before) << c.name << ": the file was changed\n";
  }
}

// A failed start is only a note. The status stays ok because the read-back finds the adapter,
// routers and DNS right.
TEST(ConfigureGateway, AFailedRestartIsANoteAndTheReadBackDecides) {
  ScriptedHost host;
  host.startWorks = false;
  host.interfaces = {Interface(kVMnet1, {"192.168.170.1"})};
  host.WriteDhcp(kWrongDhcp);
  const GatewayConfiguration result = ConfigureGateway(host.system(), "192.168.170");
  EXPECT_TRUE(result.status.ok());
  EXPECT_EQ(result.state.Notes.back(),
            "重启 VMware DHCP 服务失败：sc start VMware DHCP Service 失败：denied（虚拟机需手动重启后才会拿到新网关）");
}

TEST(ConfigureGateway, TheReadBackErrorJoinsEveryNote) {
  ScriptedHost host;
  // The set-up's address never shows in the list: the read-back finds the adapter elsewhere.
  host.interfaces = {Interface(kVMnet1, {"192.168.170.9"})};
  host.WriteDhcp(kRightDhcp);
  System system = host.system();
  // The interface list is fixed at .9, so the netsh set has no visible effect and the read-back
  // still finds the adapter away from .1.
  system.listInterfaces = [] {
    return contracts::Result<std::vector<platform::NetworkInterface>>(
        std::vector<platform::NetworkInterface>{Interface(kVMnet1, {"192.168.170.9"})});
  };
  const GatewayConfiguration result = ConfigureGateway(system, "192.168.170");
  ASSERT_FALSE(result.status.ok());
  EXPECT_FALSE(result.state.Configured);
  // The error joins every note with '；' after its prefix: the set-up's own notes first, the
  // read-back's mismatch last.
  EXPECT_EQ(result.status.error().message(),
            "网关配置未全部生效：已把 VMware Network Adapter VMnet1 设为静态 192.168.170.1。；已重启 VMware DHCP 服务。；"
            "网卡地址为 192.168.170.9，不是网关地址 192.168.170.1（需一键配置修正）");
}

}  // namespace
}  // namespace talvex::vm
