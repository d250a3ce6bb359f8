// Defaults of the shared records and the Shadowsocks protocol test.
#include "contracts/models.hpp"

#include <array>

#include "contracts/text.hpp"

namespace talvex::contracts {

NodeRecord NewNodeRecord() {
  NodeRecord node;
  node.Enabled = true;
  node.Region = kUnknownRegion;
  node.LastHealth = kUntestedHealth;
  return node;
}

ProfileSettings NewProfileSettings() {
  ProfileSettings profile;
  profile.Mode = ProxyMode::kVM;
  profile.WindowsPerNode = 1;
  profile.BlockLocalIP = true;
  profile.RemoteDNS = true;
  profile.VMSubnet = "192.168.170";
  profile.VMGatewayEnabled = true;
  return profile;
}

bool IsShadowsocksProtocol(std::string_view protocol, std::string_view method) {
  // Node lists name the protocol in many spellings; a bare method implies Shadowsocks.
  static constexpr std::array<std::string_view, 5> kNames = {"ss", "ssr", "shadowsocks", "shadowsocks-r",
                                                             "shadowsocks-libev"};
  const std::string_view p = TrimSpace(protocol);
  if (p.empty()) return !IsBlank(method);
  for (std::string_view name : kNames) {
    if (EqualFoldASCII(p, name)) return true;
  }
  return false;
}

std::string CanonicalNodeProtocol(std::string_view protocol, std::string_view method) {
  return IsShadowsocksProtocol(protocol, method) ? std::string(kShadowsocksProtocol) : std::string();
}

}  // namespace talvex::contracts
