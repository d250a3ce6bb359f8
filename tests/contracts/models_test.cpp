/*
 * Checks the default node record and profile settings, how the Shadowsocks protocol family is
 * recognised and named, and the hashing of process identities.
 */
#include "contracts/models.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace talvex::contracts {
namespace {

TEST(NewNodeRecord, IsEnabledUntestedAndInAnUnknownRegion) {
  const NodeRecord node = NewNodeRecord();
  EXPECT_TRUE(node.Enabled);
  EXPECT_EQ(node.Region, "未知地区");
  EXPECT_EQ(node.LastHealth, "未验证");

  // Clearing the three defaulted fields must leave a record equal to a value-initialised one, so
  // any new default field makes this fail.
  NodeRecord rest = node;  // everything else is empty or absent
  rest.Enabled = false;
  rest.Region.clear();
  rest.LastHealth.clear();
  EXPECT_EQ(rest, NodeRecord{});
}

TEST(NewProfileSettings, HoldsTheDefaultProfile) {
  const ProfileSettings p = NewProfileSettings();
  EXPECT_EQ(p.Mode, ProxyMode::kVM);
  // The enumerator's underlying value is pinned to 3 as well as its name.
  EXPECT_EQ(static_cast<int>(p.Mode), 3);
  EXPECT_EQ(p.WindowsPerNode, 1);
  EXPECT_TRUE(p.BlockLocalIP);
  EXPECT_FALSE(p.StartUIWithWindows);
  EXPECT_TRUE(p.CustomProcessNames.empty());
  EXPECT_FALSE(p.BindingProcessNames.has_value());  // written as null, unlike an empty list
  EXPECT_FALSE(p.IsActive);
  EXPECT_FALSE(p.SubprocessIndependentIP);
  EXPECT_TRUE(p.RemoteDNS);
  EXPECT_TRUE(p.VMRules.empty());
  EXPECT_EQ(p.VMSubnet, "192.168.170");
  EXPECT_TRUE(p.VMGatewayEnabled);
  EXPECT_TRUE(p.VMExcludedIDs.empty());
  EXPECT_FALSE(p.VMNetworkResults.has_value());
  EXPECT_FALSE(p.VirtualHardwareDisabled);
  EXPECT_FALSE(p.WindowPlacement.has_value());
}

TEST(IsShadowsocksProtocol, RecognisesTheProtocolNamesOrABareMethod) {
  struct Case {
    const char* protocol;
    const char* method;
    bool want;
  };
  // The protocol is trimmed, including full-width and no-break blanks, and matched without regard
  // to case against the family's names. When the protocol is blank, a non-blank cipher method
  // alone means Shadowsocks. Any other named protocol wins over a method, and near misses such as
  // "s s" or "shadowsocks2" are refused.
  const Case cases[] = {
      {" SS ", "", true},
      {"ss", "", true},
      {"SSR", "", true},
      {"Shadowsocks", "", true},
      {"shadowsocks-r", "", true},
      {"Shadowsocks-Libev", "", true},
      {"\u3000ss\u00a0", "", true},            // pasted blanks are trimmed too
      {"", "aes-128-gcm", true},
      {" ", " chacha20-ietf-poly1305 ", true},
      {"", "   ", false},
      {"", "\u3000", false},
      {"", "", false},
      {"socks5", "aes-128-gcm", false},
      {"socks5", "", false},
      {"vmess", "", false},
      {"s s", "", false},
      {"shadowsocks2", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.protocol + "] [" + c.method + "]");
    EXPECT_EQ(IsShadowsocksProtocol(c.protocol, c.method), c.want);
  }
}

TEST(CanonicalNodeProtocol, IsShadowsocksOrEmpty) {
  // Every recognised spelling, or a bare method, becomes "shadowsocks". Anything else gives empty
  // text.
  EXPECT_EQ(CanonicalNodeProtocol(" SSR ", ""), "shadowsocks");
  EXPECT_EQ(CanonicalNodeProtocol("", "aes-256-gcm"), "shadowsocks");
  EXPECT_EQ(CanonicalNodeProtocol("socks5", "aes-256-gcm"), "");
  EXPECT_EQ(CanonicalNodeProtocol("", ""), "");
}

TEST(ProcessIdentity, HashesDistinctCreationTimesApart) {
  // The same id with different creation times, and different ids with the same time, must stay
  // separate entries. Lookup must match both fields.
  std::unordered_set<ProcessIdentity> seen{{100, 1}, {100, 2}, {101, 1}};
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count({100, 2}), 1u);
  EXPECT_EQ(seen.count({100, 3}), 0u);
}

}  // namespace
}  // namespace talvex::contracts
