// Duplicate keys of nodes.
#include "core/detail/node_key.hpp"

#include "contracts/format.hpp"
#include "contracts/text.hpp"

namespace talvex::core::detail {

// The parts are joined first and the whole key lower-cased afterwards, so "Host.Example:1080:User"
// and "host.example:1080:user" collide; the port is written in decimal.
std::string nodeKey(std::string_view host, std::int32_t port, std::string_view protocol, std::string_view method,
                    std::string_view username) {
  const std::string_view trimmedHost = contracts::TrimSpace(host);
  if (contracts::IsShadowsocksProtocol(protocol, method)) {
    return contracts::ToLowerASCII(contracts::Format("%s:%d:%s:%s", trimmedHost, port, contracts::kShadowsocksProtocol,
                                                     contracts::TrimSpace(method)));
  }
  return contracts::ToLowerASCII(contracts::Format("%s:%d:%s", trimmedHost, port, contracts::TrimSpace(username)));
}

// Takes the record's fields as they are; trimming and case folding happen in the overload above.
std::string nodeKey(const contracts::NodeRecord& node) {
  return nodeKey(node.Host, node.Port, node.Protocol, node.Method, node.Username);
}

}  // namespace talvex::core::detail
