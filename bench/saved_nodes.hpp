// The saved node list the import benchmarks parse against: SOCKS5 nodes "saved-<i>.example.net",
// port 1080, user "user", so a pasted line can be made to duplicate one of them.
#pragma once

#include <string>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::bench {

inline std::string SavedNodeHost(int i) { return "saved-" + std::to_string(i) + ".example.net"; }

// Nodes "1" to `count`, the i-th (from 0) on SavedNodeHost(i).
inline std::vector<contracts::NodeRecord> SavedNodes(int count) {
  std::vector<contracts::NodeRecord> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    contracts::NodeRecord node = contracts::NewNodeRecord();
    node.ID = std::to_string(i + 1);
    node.Host = SavedNodeHost(i);
    node.Port = 1080;
    node.Username = "user";
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace talvex::bench
