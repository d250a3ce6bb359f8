// MakeNode: a contracts::NodeRecord for a test, naming only the fields the test is about.
//
//   MakeNode({.id = "2", .host = "127.0.0.1", .port = port, .password = "pw", .protocol = "shadowsocks",
//             .method = "aes-128-gcm"})
//
// It starts from contracts::NewNodeRecord(), a node as the program creates one (enabled, region
// unknown, untested), and sets the fields given; a field left out keeps that value. The fields are
// in NodeRecord's order, as designated initialisers need. Header-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "contracts/models.hpp"

namespace talvex::test {

struct NodeFields {
  std::string id;
  std::optional<bool> enabled;
  std::string host;
  std::int32_t port = 0;
  std::string username;
  std::string password;
  std::optional<std::string> region;
  std::optional<std::string> last_health;
  std::string protocol;  // "shadowsocks", or empty for SOCKS5
  std::string method;
};

inline contracts::NodeRecord MakeNode(NodeFields fields) {
  contracts::NodeRecord node = contracts::NewNodeRecord();
  node.ID = std::move(fields.id);
  if (fields.enabled) node.Enabled = *fields.enabled;
  node.Host = std::move(fields.host);
  node.Port = fields.port;
  node.Username = std::move(fields.username);
  node.Password = std::move(fields.password);
  if (fields.region) node.Region = std::move(*fields.region);
  if (fields.last_health) node.LastHealth = std::move(*fields.last_health);
  node.Protocol = std::move(fields.protocol);
  node.Method = std::move(fields.method);
  return node;
}

}  // namespace talvex::test
