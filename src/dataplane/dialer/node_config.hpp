// NodeConfig: the relay's view of one node, the part of a node record that dialling it needs.
#pragma once

#include <string>
#include <utility>

#include "contracts/models.hpp"

namespace talvex::dataplane {

// A plain value, copied freely. `Password` is a secret: it goes to the node's handshake and
// nowhere else, never into a log line, an error text or a view.
struct NodeConfig {
  std::string ID;
  std::string Host;
  int Port = 0;
  std::string Username;  // SOCKS5 only
  std::string Password;
  std::string Method;    // Shadowsocks AEAD method
  std::string Protocol;  // "shadowsocks", or empty for SOCKS5

  friend bool operator==(const NodeConfig&, const NodeConfig&) = default;
};

// The record's seven fields, and whether the node can be dialled at all: true when `Host` is not
// empty and `Port` lies in 1..65535. The config is filled either way.
std::pair<NodeConfig, bool> NodeConfigFromRecord(const contracts::NodeRecord& record);

}  // namespace talvex::dataplane
