// The node list text format: one node per line, as users paste, drop or type it, and as the nodes
// page copies and exports it.
//
//   SOCKS5:       host|port|user|password[|expiry[|emulator numbers]]
//   Shadowsocks:  host|port|ss|method|password[|expiry]    (marker "ss" or "shadowsocks", any case,
//                                                           or empty before a supported method)
//                 host|port|method|password[|expiry]       (when the third field is a supported method)
//
// "/" and "," work as separators too, as do runs of white space (four fields or more) and the
// colon form host:port:user:password. Expiry dates may be written YYYY-MM-DD, YYYY/M/D or YYYY.M.D,
// with or without a time of day. Fields beyond these are ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::core {

// One refused line.
struct NodeParseError {
  std::int32_t LineNumber = 0;  // from 1, over all lines (blank ones too) once line ends are unified
  std::string Message;          // one of the kNodeLine texts, or the method look-up's message
  std::string Source;           // the line without surrounding white space

  friend bool operator==(const NodeParseError&, const NodeParseError&) = default;
};

// What ParseMany made of a text.
struct ParsedNodes {
  std::vector<contracts::NodeRecord> Nodes;  // in line order
  std::vector<NodeParseError> Errors;        // in line order
};

// Reads every line of `text` (LF, CR LF and lone CR all end a line; blank lines are skipped) into
// new nodes: enabled, region "未知地区", health "未验证", a fresh MAC address and no ID, which the
// list's normalisation gives. Never fails as a whole: each bad line becomes one NodeParseError and
// the others go on. A line whose node is already in `existing`, or on an earlier line of `text`,
// is refused as a duplicate under the same key the list is saved with (host and user name ignoring
// case; host, port and method for Shadowsocks; never the password).
ParsedNodes ParseMany(std::string_view text, std::span<const contracts::NodeRecord> existing);

// One line of the text format, without a line end: host|port|Shadowsocks|method|password for a node
// whose protocol is "shadowsocks" (any case, blanks around), host|port|user|password for the
// others, each followed by |YYYY-MM-DD when the node expires. Values are written as stored, without
// escaping: a field that holds a separator does not read back as the same node. Emulator numbers,
// region, MAC address and test results are not written.
std::string Serialize(const contracts::NodeRecord& node);

}  // namespace talvex::core
