// Endpoint: the key under which two nodes count as connecting the same way.
#pragma once

#include <string>

#include "contracts/models.hpp"

namespace talvex::probe {

// "<host>|<port>|<shadowsocks or empty>|<method>|<user name>": host and method trimmed and in lower
// case, the user name trimmed. Two nodes with equal keys reach the same account of the same server.
std::string EndpointWithoutPassword(const contracts::NodeRecord& node);

// EndpointWithoutPassword followed by "|<password>", the password unchanged. The key holds the
// password: keep it in memory only, never log or show it.
std::string Endpoint(const contracts::NodeRecord& node);

}  // namespace talvex::probe
