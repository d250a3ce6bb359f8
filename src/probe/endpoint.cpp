// The endpoint key of a node.
#include "probe/endpoint.hpp"

#include "contracts/text.hpp"

namespace talvex::probe {

std::string EndpointWithoutPassword(const contracts::NodeRecord& node) {
  std::string key = contracts::ToLowerASCII(contracts::TrimSpace(node.Host));
  key += '|';
  key += std::to_string(node.Port);
  key += '|';
  // This slot holds only the shadowsocks marker or nothing, so any two non-Shadowsocks nodes share
  // it whatever their protocol text.
  if (contracts::IsShadowsocksProtocol(node.Protocol, node.Method)) key += contracts::kShadowsocksProtocol;
  key += '|';
  key += contracts::ToLowerASCII(contracts::TrimSpace(node.Method));
  key += '|';
  // The user name is trimmed but keeps its case, unlike host and method.
  key += contracts::TrimSpace(node.Username);
  return key;
}

std::string Endpoint(const contracts::NodeRecord& node) {
  return EndpointWithoutPassword(node) + '|' + node.Password;
}

}  // namespace talvex::probe
