// The VMnet adapters, netmap.conf's types, the host-only network, the gateway address and netsh's
// adapter list.
#include "vm/detail/vmnet_adapters.hpp"

#include <gtest/gtest.h>

#include "vm/network_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::Interface;

// The one message every case below expects when no host-only network qualifies.
constexpr const char* kNoNetwork =
    "未检测到带有效 IPv4 的 VMware host-only 网卡（常见原因：网卡被禁用——网络连接里显示「已禁用/未存在」，"
    "点「一键配置虚拟机IP」会自动启用；或 IP 丢失显示 169.254.x 自动配置地址，同样点一键配置修复）";

// The adapter words are matched anywhere and in any case, and they must be followed by digits that
// fit an int. A match without digits is skipped and the search continues, so the later "VMnet3" is
// found. Other wording such as "Virtual Ethernet Adapter" does not count.
TEST(VMnetNumber, FindsTheAdapterWordsAnywhereInAnyCase) {
  const struct {
    const char* name;
    std::optional<int> want;
  } cases[] = {
      {"VMware Network Adapter VMnet1", 1},
      {"vmware network adapter vmnet10", 10},
      {"Ethernet (VMware Network Adapter VMnet8) 2", 8},
      {"VMware Network Adapter VMnet", std::nullopt},
      {"VMware Network Adapter VMnetX and VMware Network Adapter VMnet3", 3},
      {"VMware Network Adapter VMnet99999999999", std::nullopt},  // no int
      {"以太网", std::nullopt},
      {"VMware Virtual Ethernet Adapter VMnet1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vmnetNumber(c.name), c.want) << c.name;
}

TEST(VMnetAdapters, KeepsTheLastUsableAddressAndSortsStablyByNumber) {
  const std::vector<VMnetAdapter> adapters = vmnetAdapters(std::vector<platform::NetworkInterface>{
      Interface("VMware Network Adapter VMnet8", {"192.168.8.1"}),
      Interface("以太网", {"10.0.0.2"}),
      Interface("VMware Network Adapter VMnet1", {"192.168.1.1", "192.168.170.1", "127.0.0.1", "0.0.0.0"}),
      Interface("vmware network adapter vmnet1 (copy)", {}),
  });
  EXPECT_EQ(adapters, (std::vector<VMnetAdapter>{
                          {1, "VMware Network Adapter VMnet1", "192.168.170.1"},
                          {1, "vmware network adapter vmnet1 (copy)", ""},
                          {8, "VMware Network Adapter VMnet8", "192.168.8.1"},
                      }));
  // An empty address and a 169.254 link-local address do not count as usable.
  EXPECT_FALSE(hasValidAddress({1, "x", ""}));
  EXPECT_FALSE(hasValidAddress({1, "x", "169.254.3.4"}));
  EXPECT_TRUE(hasValidAddress({1, "x", "192.168.1.1"}));
}

// The failure from reading the host's interface list is returned with its message unchanged.
TEST(VMnetAdapters, PassesTheListFailureOn) {
  test::NetworkHost host;
  host.listFailure = "读取网卡列表失败: no";
  const auto adapters = vmnetAdapters(host.system());
  ASSERT_FALSE(adapters.ok());
  EXPECT_EQ(adapters.error().message(), "读取网卡列表失败: no");
}

// A line matches with optional leading blanks, "vmnet" in any case, a number that fits an int, and
// a closed quoted value. The type word is lowercased and stripped of hyphens, underscores and
// blanks, so all three host-only spellings become "hostonly". Later lines override earlier ones,
// so vmnet8 ends up host-only. Empty, unclosed, prefixed and overflowing entries are dropped.
TEST(NetmapTypes, NormalisesTypeWordsAndLetLaterLinesWin) {
  const std::map<int, std::string> types = parseNetmapTypes(
      "# VMware network map\r\n"
      "vmnet0 = \"Bridged\"\r\n"
      "  VMNET1=\"Host-Only\"\r\n"
      "\n\n   vmnet2 =   \"host_only\"\n"
      "vmnet8 = \"NAT\"\n"
      "vmnet8 = \"Host Only\"\n"
      "vmnet3 = \"\"\n"
      "x vmnet4 = \"nat\"\n"
      "vmnet99999999999 = \"nat\"\n"
      "vmnet5 = \"Host-Only");  // never closed
  EXPECT_EQ(types, (std::map<int, std::string>{{0, "bridged"}, {1, "hostonly"}, {2, "hostonly"}, {8, "hostonly"}}));
}

// The file is found through the host's all-users variable. When that variable is empty, the map is
// empty even though the file still exists.
TEST(NetmapTypes, ReadsAllUsersProfileAndIsEmptyWithoutIt) {
  test::NetworkHost host;
  EXPECT_TRUE(netmapTypes(host.system()).empty()) << "no file";
  host.WriteNetmap("vmnet1 = \"hostonly\"\n");
  EXPECT_EQ(netmapTypes(host.system()), (std::map<int, std::string>{{1, "hostonly"}}));
  host.allUsersVariable.clear();
  EXPECT_TRUE(netmapTypes(host.system()).empty()) << "no variable";
}

// Ranking, traced: a typed host-only adapter comes first, then untyped adapters by lowest number,
// so VMnet2 beats VMnet3 whatever the input order. Untyped VMnet8, NAT and bridged adapters are
// never chosen, and adapters without a usable address are skipped. The result is the first three
// octets of the address plus the adapter number.
TEST(DetectHostOnlyNetwork, PrefersHostOnlyThenUntypedAndNeverNatOrBridged) {
  const struct {
    const char* name;
    std::vector<VMnetAdapter> adapters;
    std::map<int, std::string> types;
    std::optional<HostOnlyNetwork> want;  // none: the no-network error
  } cases[] = {
      {"HostOnlyBeatsNat", {{1, "a", "192.168.170.1"}, {8, "b", "192.168.8.1"}}, {{1, "hostonly"}, {8, "nat"}},
       HostOnlyNetwork{"192.168.170", 1}},
      {"UntypedVMnet8Skipped", {{8, "b", "192.168.8.1"}}, {}, std::nullopt},
      {"HostOnlyVMnet8ScoresFirst", {{2, "a", "192.168.2.1"}, {8, "b", "192.168.8.1"}}, {{8, "hostonly"}},
       HostOnlyNetwork{"192.168.8", 8}},
      {"UntypedByNumber", {{3, "a", "192.168.3.1"}, {2, "b", "192.168.2.1"}}, {}, HostOnlyNetwork{"192.168.2", 2}},
      {"BridgedDropped", {{0, "a", "192.168.0.1"}}, {{0, "bridged"}}, std::nullopt},
      {"LinkLocalIsNoAddress", {{1, "a", "169.254.10.1"}}, {{1, "hostonly"}}, std::nullopt},
      {"NoAddress", {{1, "a", ""}}, {{1, "hostonly"}}, std::nullopt},
      {"None", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = detectHostOnlyNetwork(c.adapters, c.types);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(got.value(), *c.want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), kNoNetwork) << c.name;
    }
  }
}

// The chosen address must have four dotted parts. Otherwise the error names the address instead of
// giving the no-network message.
TEST(DetectHostOnlyNetwork, AnAddressOfOtherShapeFailsToParse) {
  const auto got = detectHostOnlyNetwork({{1, "a", "192.168.1"}}, {{1, "hostonly"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "网卡 IP 解析失败：192.168.1");
}

// The wanted prefix is trimmed of blanks and a trailing dot, then matched against each adapter's
// first three octets. A match wins even for an untyped VMnet8, but a NAT adapter is never
// returned. Anything else, including "" and ".", falls back to the best network by the ranking
// above.
TEST(DetectHostOnlyNetworkFor, TheWantedPrefixFirstThenTheBestNetwork) {
  const std::vector<VMnetAdapter> adapters = {
      {1, "a", "192.168.170.1"}, {2, "b", "192.168.50.1"}, {8, "c", "192.168.8.1"}, {9, "d", "192.168.9.1"}};
  const std::map<int, std::string> types = {{1, "hostonly"}, {9, "nat"}};
  const struct {
    const char* wanted;
    HostOnlyNetwork want;
  } cases[] = {
      {"192.168.50", {"192.168.50", 2}},
      {" 192.168.50. ", {"192.168.50", 2}},
      {"192.168.8", {"192.168.8", 8}},     // VMnet8 untyped is not excluded here
      {"192.168.9", {"192.168.170", 1}},   // NAT is
      {"192.168.77", {"192.168.170", 1}},
      {"", {"192.168.170", 1}},
      {".", {"192.168.170", 1}},
  };
  for (const auto& c : cases) {
    const auto got = detectHostOnlyNetworkFor(adapters, types, c.wanted);
    ASSERT_TRUE(got.ok()) << c.wanted;
    EXPECT_EQ(got.value(), c.want) << c.wanted;
  }
}

// Only a four-part address gives a gateway: its first three parts plus ".1", whatever the last
// part was.
TEST(SubnetGatewayIP, FourPartsOnly) {
  const struct {
    const char* address;
    const char* want;
  } cases[] = {
      {"192.168.170.0", "192.168.170.1"}, {"192.168.170.77", "192.168.170.1"}, {"192.168.170", ""},
      {"1.2.3.4.5", ""},                  {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(subnetGatewayIP(c.address), c.want) << c.address;
}

// The name must stand whole, matched in any case with trailing blanks allowed. "VMnet10" does not
// count as "VMnet1", and neither does the name glued to a preceding word.
TEST(NetshListsAdapter, MatchesTheWholeNameOnly) {
  constexpr const char* kHead =
      "Admin State    State          Type             Interface Name\r\n"
      "-------------------------------------------------------------------------\r\n";
  const std::string vmnet10 = std::string(kHead) + "Enabled        Connected      Dedicated        VMware Network Adapter VMnet10\r\n";
  const std::string vmnet1 = std::string(kHead) + "Disabled       Disconnected   Dedicated        vmware network adapter vmnet1  \r\n";
  const struct {
    const char* name;
    std::string output;
    bool want;
  } cases[] = {
      {"VMnet10Only", vmnet10, false},
      {"VMnet1Only", vmnet1, true},
      {"Both", vmnet10 + vmnet1, true},
      {"NameAlone", "VMware Network Adapter VMnet1\n", true},
      {"GluedToAnotherWord", "Dedicated        XVMware Network Adapter VMnet1\n", false},
      {"Empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(netshListsAdapter(c.output, "VMware Network Adapter VMnet1"), c.want) << c.name;
  }
}

}  // namespace
}  // namespace talvex::vm::detail
